/*
 * Reads a stream's filter names and, when the last is DCTDecode, gets the JPEG file stored under
 * the filters before it. The names choose the path: a lone DCTDecode is read as stored, while a
 * longer chain is read raw, put on a temporary stream of the same document without its last
 * filter, and decoded there. The cap is passed to each read, and failures end as nullopt, except
 * running out of memory.
 */
#include "platform/pdf/StreamFilters.h"

#include <qpdf/QPDF.hh>

#include <new>

#include "platform/pdf/CappedPipeline.h"

namespace tamarindle {

std::optional<std::vector<std::string>> filterChain(QPDFObjectHandle dictionary) {
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    std::vector<std::string> names;
    if (filter.isName()) {
        names.push_back(filter.getName());
    } else if (filter.isArray()) {
        for (QPDFObjectHandle item : filter.aitems()) {
            if (!item.isName()) return std::nullopt;
            names.push_back(item.getName());
        }
    } else if (!filter.isNull()) {
        // A missing /Filter reads as null and gives an empty list, a valid chain of no filters; a
        // value of any other type ends here.
        return std::nullopt;
    }
    return names;
}

std::optional<std::vector<std::uint8_t>> storedJpeg(QPDFObjectHandle stream, std::size_t cap) {
    try {
        if (!stream.isStream()) return std::nullopt;
        QPDFObjectHandle dictionary = stream.getDict();
        const std::optional<std::vector<std::string>> filters = filterChain(dictionary);
        if (!filters || filters->empty() || filters->back() != "/DCTDecode") return std::nullopt;
        if (filters->size() == 1) return storedBytes(stream, cap);
        DecodedStream stored = decodeStream(stream, qpdf_dl_none, cap);
        if (!stored.complete) return std::nullopt;

        // qpdf decodes no chain holding DCTDecode short of decoding the JPEG
        // itself, so the other filters are undone on a stream of their own.
        QPDF* owner = stream.getOwningQPDF();
        if (!owner) return std::nullopt;
        QPDFObjectHandle outer = owner->newStream(stored.bytes);
        stored.bytes.clear();
        QPDFObjectHandle chain = QPDFObjectHandle::newArray();
        // Stops one short of the end: of [/FlateDecode /DCTDecode] only /FlateDecode is kept.
        for (std::size_t i = 0; i + 1 < filters->size(); ++i) {
            chain.appendItem(QPDFObjectHandle::newName((*filters)[i]));
        }
        outer.getDict().replaceKey("/Filter", chain);
        QPDFObjectHandle parameters = dictionary.getKey("/DecodeParms");
        if (parameters.isArray()) {
            QPDFObjectHandle kept = QPDFObjectHandle::newArray();
            // Parameters belong to filters by position, so an array shorter than the chain is
            // filled up with nulls.
            for (int i = 0; i + 1 < static_cast<int>(filters->size()); ++i) {
                kept.appendItem(i < parameters.getArrayNItems() ? parameters.getArrayItem(i)
                                                                : QPDFObjectHandle::newNull());
            }
            outer.getDict().replaceKey("/DecodeParms", kept);
        }
        DecodedStream decoded = decodeStream(outer, qpdf_dl_specialized, cap);
        // The temporary stream stays in the document until it closes: drop
        // its data now.
        outer.replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        if (!decoded.filtered || !decoded.complete) return std::nullopt;
        return std::vector<std::uint8_t>(decoded.bytes.begin(), decoded.bytes.end());
    } catch (const std::bad_alloc&) {
        // bad_alloc is a std::exception too, so without this handler the next one would report it
        // as a missing JPEG.
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tamarindle
