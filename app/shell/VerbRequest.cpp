/*
 * Parses a verb's command line into a VerbRequest, or into a sentence saying what is wrong with
 * it. parseVerb works in three steps: it fixes the verb from the first argument, sorts the rest
 * into options and operands, then checks the operands against what that verb takes. The first
 * problem met ends the parse. Whether a format or tool exists, or a file can be read, is not
 * looked at here.
 */
#include "app/shell/VerbRequest.h"

#include <algorithm>

namespace tamarindle {

bool isVerb(std::string_view first) {
    // Matches whole words exactly, so "./convert" is not a verb. Keep the list in step with
    // parseVerb: a word known only here ends as an unknown verb.
    return first == "convert" || first == "tool" || first == "read-qr" || first == "show" || first == "--help" ||
           first == "-h" || first == "--version";
}

std::variant<VerbRequest, std::string> parseVerb(const std::vector<std::string>& arguments) {
    using Verb = VerbRequest::Verb;
    VerbRequest request;
    if (arguments.empty()) return std::string("no verb given");
    const std::string& verb = arguments.front();
    if (verb == "convert") request.verb = Verb::convert;
    else if (verb == "tool") request.verb = Verb::tool;
    else if (verb == "read-qr") request.verb = Verb::readQRCodes;
    else if (verb == "show") request.verb = Verb::show;
    else if (verb == "--help" || verb == "-h") request.verb = Verb::help;
    else if (verb == "--version") request.verb = Verb::version;
    else return "unknown verb \u201c" + verb + "\u201d";
    // Decided before the option loop, so "--version --help" is refused instead of showing help.
    if (request.verb == Verb::version) {
        if (arguments.size() > 1) return std::string("--version takes nothing more");
        return request;
    }

    std::optional<std::string> target;
    bool optionsEnded = false;
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Accepts both spellings: "--to=X" yields "X" from the same argument, while "--to X"
        // yields the next one and advances i so that the loop skips it. A last "--to" or a longer
        // word such as "--tofu" gives none.
        const auto valueOf = [&](std::string_view option) -> std::optional<std::string> {
            if (argument.size() > option.size() && argument.starts_with(option) && argument[option.size()] == '=')
                return argument.substr(option.size() + 1);
            if (argument != option || i + 1 == arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        // A lone "-" is an operand, and after "--" so is everything else, even "-0".
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            // Help wins over whatever follows it, but a problem found earlier has already been
            // returned.
            request.verb = Verb::help;
            return request;
        } else if (argument == "-0" || argument == "--null") {
            request.nulSeparated = true;
        } else if (argument.starts_with("--to") && request.verb == Verb::convert) {
            target = valueOf("--to");
            if (!target) return std::string("--to needs a format");
        } else if (argument.starts_with("--name")) {
            request.stdinName = valueOf("--name");
            if (!request.stdinName) return std::string("--name needs a file name");
        } else {
            return "unknown option \u201c" + argument + "\u201d";
        }
    }
    if (request.verb == Verb::help) return request;
    if (request.verb == Verb::show) {
        if (!operands.empty() || request.stdinName || request.nulSeparated) return std::string("show takes nothing more");
        return request;
    }
    if (request.verb == Verb::convert) {
        if (!target) return std::string("convert needs --to FORMAT");
        request.choice = *target;
    } else if (request.verb == Verb::tool) {
        if (operands.empty()) return std::string("tool needs a TOOL");
        request.choice = operands.front();
        // The tool's name leaves the operands before the file checks: "tool X a b" gives choice X
        // and files a and b, and "tool X" alone has no FILE.
        operands.erase(operands.begin());
    }
    if (operands.empty()) return std::string("no FILE given");
    // "-" counts as standard input even after "--"; a file of that name has to be written "./-".
    const auto stdinCount = std::count(operands.begin(), operands.end(), "-");
    if (stdinCount > 1) return std::string("standard input (-) can be given once");
    if (stdinCount == 1 && !request.stdinName) return std::string("standard input (-) needs --name NAME");
    if (stdinCount == 0 && request.stdinName) return std::string("--name names standard input (-), which is not given");
    request.files = std::move(operands);
    return request;
}

}  // namespace tamarindle
