#include "engines/document/PdfImageScanner.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/NumberFormat.h"
#include "platform/image/ImageProperties.h"
#include "platform/image/ImageSource.h"
#include "platform/pdf/CappedPipeline.h"
#include "platform/pdf/StreamFilters.h"

namespace tamarindle {

namespace {

// The page's own stream and at most seven levels of forms inside it: a form
// that draws itself ends there.
constexpr int maximumDepth = 8;

// Ends the scan of the whole page.
struct LimitReached {};

struct Operand {
    enum class Kind { number, name, other };
    Kind kind = Kind::other;
    double number = 0;
    std::string name;
};

// The operands since the last operator. The operators followed take at most
// six, so only the last six are kept, whatever a stream piles up.
class Operands {
public:
    void push(Operand operand) {
        ring_[next_] = std::move(operand);
        next_ = (next_ + 1) % ring_.size();
        if (count_ < ring_.size()) ++count_;
    }
    void clear() { count_ = 0; }
    // The operand `index` places below the top (0 is the top); none when
    // fewer were given.
    const Operand* fromTop(std::size_t index) const {
        if (index >= count_) return nullptr;
        return &ring_[(next_ + ring_.size() - 1 - index) % ring_.size()];
    }

private:
    std::array<Operand, 6> ring_;
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

std::optional<double> numberOf(const std::string& text) {
    const std::optional<double> value = parseDouble(text, NumberParsing{.allowPlus = true});
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// An integer entry of a dictionary; 0 when it is absent or not an integer.
long long integerEntry(QPDFObjectHandle dictionary, const std::string& key) {
    QPDFObjectHandle value = dictionary.getKey(key);
    return value.isInteger() ? value.getIntValue() : 0;
}

// The scan of one page: the graphics-state stack, the resources of the
// streams being read (innermost last) and what was found.
class PageScan {
public:
    explicit PageScan(const PdfImageScanner::Limits& limits) : limits_(limits), budget_(limits.pageBytes) {
        stack_.push_back(PdfMatrix{});
    }

    void scanPage(QPDFPageObjectHelper page) {
        try {
            QPDFObjectHandle object = page.getObjectHandle();
            std::string content = pageContent(object.getKey("/Contents"));
            scanStream(content, page.getAttribute("/Resources", false));
        } catch (const LimitReached&) {
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // The page object itself is unreadable: nothing more to find.
        }
    }

    PdfImageScanner::Result result;

private:
    // The page's content: one stream, or an array of streams read as one.
    std::string pageContent(QPDFObjectHandle contents) {
        std::vector<QPDFObjectHandle> streams;
        if (contents.isArray()) {
            for (QPDFObjectHandle item : contents.aitems()) streams.push_back(item);
        } else {
            streams.push_back(contents);
        }
        std::string content;
        for (QPDFObjectHandle& stream : streams) {
            if (content.size() >= limits_.streamBytes) break;
            content += decode(stream, limits_.streamBytes - content.size());
            content += '\n';
        }
        return content;
    }

    // The stream's content decoded within the page's budget; empty for a
    // stream whose filters cannot be undone.
    std::string decode(QPDFObjectHandle stream, std::size_t cap) {
        if (budget_ == 0) throw LimitReached{};
        DecodedStream decoded = decodeStream(stream, qpdf_dl_specialized, std::min(cap, budget_));
        budget_ -= decoded.bytes.size();
        if (!decoded.filtered) return {};
        return std::move(decoded.bytes);
    }

    void scanStream(const std::string& content, QPDFObjectHandle resources) {
        if (depth_ >= maximumDepth) return;
        ++depth_;
        resources_.push_back(resources);
        try {
            read(content);
        } catch (const LimitReached&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // A damaged object ends this stream's scan; what it found stays.
        }
        resources_.pop_back();
        --depth_;
    }

    void read(const std::string& content) {
        Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), content.size());
        auto input = std::make_shared<BufferInputSource>("content stream", &buffer);
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        Operands operands;
        // Arrays and dictionaries are operands as a whole; what lies inside
        // them is skipped.
        std::size_t nesting = 0;
        for (;;) {
            const QPDFTokenizer::Token token = tokenizer.readToken(input, "content stream", true);
            switch (token.getType()) {
            case QPDFTokenizer::tt_eof:
                return;
            case QPDFTokenizer::tt_array_open:
            case QPDFTokenizer::tt_dict_open:
                ++nesting;
                continue;
            case QPDFTokenizer::tt_array_close:
            case QPDFTokenizer::tt_dict_close:
                if (nesting > 0 && --nesting == 0) operands.push(Operand{});
                continue;
            default:
                break;
            }
            if (nesting > 0) continue;
            switch (token.getType()) {
            case QPDFTokenizer::tt_integer:
            case QPDFTokenizer::tt_real:
                if (const std::optional<double> number = numberOf(token.getValue())) {
                    operands.push(Operand{Operand::Kind::number, *number, {}});
                } else {
                    operands.push(Operand{});
                }
                break;
            case QPDFTokenizer::tt_name:
                operands.push(Operand{Operand::Kind::name, 0, token.getValue()});
                break;
            case QPDFTokenizer::tt_word:
                operate(token.getValue(), operands);
                operands.clear();
                if (token.getValue() == "ID") {
                    // Skip the inline image's data: the character after "ID",
                    // then everything up to its "EI".
                    char separator;
                    input->read(&separator, 1);
                    tokenizer.expectInlineImage(input);
                    tokenizer.readToken(input, "content stream", true);
                }
                break;
            default:
                operands.push(Operand{});
                break;
            }
        }
    }

    void operate(const std::string& op, const Operands& operands) {
        if (op == "q") {
            if (stack_.size() >= limits_.savedStates) {
                ++unsavedStates_;
            } else {
                stack_.push_back(stack_.back());
            }
        } else if (op == "Q") {
            if (unsavedStates_ > 0) {
                --unsavedStates_;
            } else if (stack_.size() >= floor_ + 2) {
                stack_.pop_back();
            }
        } else if (op == "cm") {
            double values[6];
            for (std::size_t i = 0; i < 6; ++i) {
                const Operand* operand = operands.fromTop(5 - i);
                if (!operand || operand->kind != Operand::Kind::number) return;
                values[i] = operand->number;
            }
            const PdfMatrix matrix{values[0], values[1], values[2], values[3], values[4], values[5]};
            stack_.back() = matrix.then(stack_.back());
        } else if (op == "Do") {
            const Operand* operand = operands.fromTop(0);
            if (operand && operand->kind == Operand::Kind::name) drawXObject(operand->name);
        }
    }

    // The named XObject from the innermost resources that name it outwards.
    QPDFObjectHandle lookUpXObject(const std::string& name) {
        for (auto resources = resources_.rbegin(); resources != resources_.rend(); ++resources) {
            if (!resources->isDictionary()) continue;
            QPDFObjectHandle xobjects = resources->getKey("/XObject");
            if (xobjects.isDictionary() && xobjects.hasKey(name)) return xobjects.getKey(name);
        }
        return QPDFObjectHandle::newNull();
    }

    void drawXObject(const std::string& name) {
        if (resources_.empty()) return;
        QPDFObjectHandle xobject = lookUpXObject(name);
        if (!xobject.isStream()) return;
        QPDFObjectHandle dictionary = xobject.getDict();
        QPDFObjectHandle subtype = dictionary.getKey("/Subtype");
        if (!subtype.isName()) return;
        const PdfMatrix ctm = stack_.back();
        if (subtype.getName() == "/Image") {
            addImage(xobject, dictionary, ctm);
        } else if (subtype.getName() == "/Form") {
            drawForm(xobject, dictionary, ctm);
        }
    }

    void drawForm(QPDFObjectHandle form, QPDFObjectHandle dictionary, const PdfMatrix& ctm) {
        if (depth_ >= maximumDepth) return;
        PdfMatrix matrix;
        QPDFObjectHandle entries = dictionary.getKey("/Matrix");
        if (entries.isArray() && entries.getArrayNItems() == 6) {
            double values[6];
            for (int i = 0; i < 6; ++i) {
                QPDFObjectHandle entry = entries.getArrayItem(i);
                values[i] = entry.isNumber() ? entry.getNumericValue() : 0;
            }
            matrix = PdfMatrix{values[0], values[1], values[2], values[3], values[4], values[5]};
        }
        // A form without resources of its own is given its dictionary in
        // their place, so its names resolve in the enclosing stream's.
        QPDFObjectHandle resources = dictionary.getKey("/Resources");
        if (!resources.isDictionary()) resources = dictionary;
        const std::string content = decode(form, limits_.streamBytes);

        // The form runs in a saved state of its own: a stray Q inside it never
        // reaches the states of the stream that draws it, and whatever it
        // leaves saved is dropped when it ends.
        const std::size_t savedSize = stack_.size();
        const std::size_t savedFloor = std::exchange(floor_, savedSize);
        const std::size_t savedUnsaved = std::exchange(unsavedStates_, 0);
        stack_.push_back(matrix.then(ctm));
        struct Restore {
            PageScan& scan;
            std::size_t size, floor, unsaved;
            ~Restore() {
                scan.stack_.resize(size);
                scan.floor_ = floor;
                scan.unsavedStates_ = unsaved;
            }
        } restore{*this, savedSize, savedFloor, savedUnsaved};
        scanStream(content, resources);
    }

    void addImage(QPDFObjectHandle image, QPDFObjectHandle dictionary, const PdfMatrix& ctm) {
        if (!ctm.isFinite()) return;
        if (result.draws.size() >= limits_.draws) throw LimitReached{};
        result.draws.push_back(PdfImageDraw{image.getObjGen(), ctm});

        QPDFObjectHandle mask = dictionary.getKey("/ImageMask");
        if (mask.isBool() && mask.getBoolValue()) return;
        const Rect rect = ctm.transform(Rect{0, 0, 1, 1});
        const long long width = integerEntry(dictionary, "/Width");
        const long long height = integerEntry(dictionary, "/Height");
        if (!(rect.width > 0 && rect.height > 0 && width > 0 && height > 0)) return;

        PdfImagePlacement placement;
        placement.rect = rect;
        placement.dpi =
            72 * std::max(static_cast<double>(width) / rect.width, static_cast<double>(height) / rect.height);
        const bool plain = !dictionary.getKey("/SMask").isStream() && !dictionary.getKey("/Decode").isArray() &&
                           !dictionary.hasKey("/Mask");
        const bool upright = ctm.b == 0 && ctm.c == 0 && ctm.a > 0 && ctm.d > 0;
        if (plain && upright && limits_.jpegBytes > 0) placement.jpeg = jpegOf(image);
        result.placements.push_back(std::move(placement));
    }

    // The JPEG file an image stores, when it may be copied unchanged: its
    // filters end in DCTDecode and the JPEG is RGB or grey and upright. The
    // answer is kept per image for the page.
    std::shared_ptr<const std::vector<std::uint8_t>> jpegOf(QPDFObjectHandle image) {
        const QPDFObjGen id = image.getObjGen();
        if (const auto known = jpegs_.find(id); known != jpegs_.end()) return known->second;
        std::shared_ptr<const std::vector<std::uint8_t>>& kept = jpegs_[id];
        std::optional<std::vector<std::uint8_t>> bytes = storedJpeg(image, limits_.jpegBytes);
        if (!bytes) return kept;
        const std::shared_ptr<const image::ImageSource> source = image::ImageSource::fromBytes(*bytes);
        if (!source || source->typeIdentifier() != image::imagetype::jpeg || source->count() == 0) return kept;
        const image::ImageProperties properties = source->properties(0);
        const auto model = properties.find(image::property::colorModel);
        if (model == properties.end() || !model->is_string()) return kept;
        if (*model != image::property::colorModelRGB && *model != image::property::colorModelGrey) return kept;
        const auto orientation = properties.find(image::property::orientation);
        if (orientation != properties.end() && orientation->is_number_integer() && *orientation != 1) return kept;
        kept = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
        return kept;
    }

    const PdfImageScanner::Limits& limits_;
    std::size_t budget_;
    std::vector<PdfMatrix> stack_;
    // The index of the entry the current form started with: Q never pops it.
    std::size_t floor_ = 0;
    // q operators past the limit of saved states, each answered by a Q.
    std::size_t unsavedStates_ = 0;
    std::vector<QPDFObjectHandle> resources_;
    int depth_ = 0;
    std::map<QPDFObjGen, std::shared_ptr<const std::vector<std::uint8_t>>> jpegs_;
};

}  // namespace

PdfImageScanner::Result PdfImageScanner::scan(QPDFPageObjectHelper page, const Limits& limits) {
    PageScan scan(limits);
    scan.scanPage(page);
    return std::move(scan.result);
}

std::vector<PdfImageDraw> PdfImageScanner::draws(QPDFPageObjectHelper page) {
    Limits limits;
    limits.jpegBytes = 0;
    return scan(page, limits).draws;
}

int PdfImageScanner::rotation(QPDFObjectHandle page) {
    long long value = 0;
    std::set<QPDFObjGen> seen;
    try {
        for (QPDFObjectHandle node = page; node.isDictionary();) {
            QPDFObjectHandle rotate = node.getKey("/Rotate");
            if (rotate.isInteger() && rotate.getIntValue() >= INT_MIN && rotate.getIntValue() <= INT_MAX) {
                value = rotate.getIntValue();
                break;
            }
            node = node.getKey("/Parent");
            if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        value = 0;
    }
    value %= 360;
    if (value < 0) value += 360;
    return value % 90 == 0 ? static_cast<int>(value) : 0;
}

}  // namespace tamarindle
