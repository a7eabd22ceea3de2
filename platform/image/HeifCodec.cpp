// HEIC, HEIF and still AVIF through libheif. Every top-level image is a
// frame, decoded with the container's rotation and mirroring applied; of
// images that are alternatives of one another, only one. HEIC
// image sequences (brand msf1 or hevs, or a movie box) are recognised and
// counted, but libheif cannot decode them; AVIF sequences are the AVIF
// sequence codec's. Layers of one still are one image, whether grouped as
// alternatives or picked out by operating point or layer selection.
#include "platform/image/HeifItems.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/IsoBoxes.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tamarindle::image {

namespace {

constexpr std::string_view appleGainMapType = "urn:com:apple:photo:2020:aux:hdrgainmap";

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using HeifImage = std::unique_ptr<heif_image, ImageDeleter>;

// What a sequence's first track says: its sample count and display size.
struct Track {
    std::uint32_t samples = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Track firstTrack(std::span<const std::uint8_t> d) {
    Track track;
    const auto moov = findBox(d, fourcc("moov"));
    if (!moov) return track;
    const auto trak = findBox(moov->body, fourcc("trak"));
    if (!trak) return track;
    if (const auto tkhd = findBox(trak->body, fourcc("tkhd")); tkhd && !tkhd->body.empty()) {
        const std::size_t at = tkhd->body[0] == 1 ? 88 : 76;
        if (tkhd->body.size() >= at + 8) {
            track.width = readBE32(tkhd->body.data() + at) >> 16;
            track.height = readBE32(tkhd->body.data() + at + 4) >> 16;
        }
    }
    std::optional<IsoBox> box = findBox(trak->body, fourcc("mdia"));
    if (box) box = findBox(box->body, fourcc("minf"));
    if (box) box = findBox(box->body, fourcc("stbl"));
    if (box) box = findBox(box->body, fourcc("stsz"));
    if (box && box->body.size() >= 12) track.samples = readBE32(box->body.data() + 8);
    return track;
}

// Every frame of a sequence is described alike, so one description serves
// them all: the sample count comes from the file and may be anything.
class SequenceContainer final : public ImageContainer {
public:
    SequenceContainer(FrameInfo info, std::size_t count) : info_(std::move(info)), count_(count) {}
    std::size_t frameCount() const override { return count_; }
    const FrameInfo& frame(std::size_t) const override { return info_; }
    ImageProperties containerProperties() const override {
        return {{property::heicsDictionary, {{property::loopCount, 0}}}};
    }
    Bitmap decode(std::size_t, const DecodeLimits&) const override {
        throw ImageError(ImageError::Reason::unsupported, "image sequences cannot be decoded");
    }

private:
    FrameInfo info_;
    std::size_t count_;
};

// The groups of items that are alternatives of one image (entity groups
// of type 'altr' in the meta box), each as its item IDs in order of
// preference.
std::vector<std::vector<std::uint32_t>> alternativeGroups(std::span<const std::uint8_t> d) {
    std::vector<std::vector<std::uint32_t>> groups;
    const auto meta = findBox(d, fourcc("meta"));
    if (!meta || meta->body.size() < 4) return groups;
    const auto grpl = findBox(meta->body.subspan(4), fourcc("grpl"));
    if (!grpl) return groups;
    std::size_t offset = 0;
    while (const auto group = nextBox(grpl->body, offset)) {
        // Version and flags, the group's ID, the count, then the IDs.
        if (group->type != fourcc("altr") || group->body.size() < 12) continue;
        const std::uint32_t count = readBE32(group->body.data() + 8);
        if (count > (group->body.size() - 12) / 4) continue;
        std::vector<std::uint32_t>& ids = groups.emplace_back();
        for (std::uint32_t i = 0; i < count; ++i) ids.push_back(readBE32(group->body.data() + 12 + 4 * i));
    }
    return groups;
}

// The top-level images without the alternatives of another: of each group
// the primary image stays when it is in it, else the first one listed.
std::vector<heif_item_id> withoutAlternatives(std::vector<heif_item_id> ids, heif_item_id primary,
                                              std::span<const std::uint8_t> d) {
    for (const std::vector<std::uint32_t>& group : alternativeGroups(d)) {
        std::vector<heif_item_id> members;
        for (const std::uint32_t id : group)
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) members.push_back(id);
        if (members.size() < 2) continue;
        const heif_item_id kept =
            std::find(members.begin(), members.end(), primary) != members.end() ? primary : members.front();
        std::erase_if(ids, [&](heif_item_id id) {
            return id != kept && std::find(members.begin(), members.end(), id) != members.end();
        });
    }
    return ids;
}

// Whether an item's coded data are another's, or the leading part of them.
bool dataLeadsInto(const HeifItem& part, const HeifItem& whole) {
    return !part.extents.empty() && part.constructionMethod == whole.constructionMethod &&
           part.extents.size() <= whole.extents.size() &&
           std::equal(part.extents.begin(), part.extents.end(), whole.extents.begin());
}

bool selectsLayers(const HeifItem& item) {
    return std::any_of(item.properties.begin(), item.properties.end(),
                       [](std::uint32_t type) { return type == fourcc("a1op") || type == fourcc("lsel"); });
}

std::uint64_t dataLength(const HeifItem& item) {
    std::uint64_t total = 0;
    for (const auto& extent : item.extents) total += extent.second;
    return total;
}

// The top-level images without the layer selections of another: an item
// that picks an operating point or a layer (a1op, lsel) of coded data that
// another image also uses, whole or in part, shows the same still, as a
// reader shows it once. Of each such group the primary image stays when it
// is in it, else the one with the most data, all of its layers.
std::vector<heif_item_id> withoutLayerSelections(std::vector<heif_item_id> ids, heif_item_id primary,
                                                 std::span<const std::uint8_t> d) {
    if (ids.size() < 2) return ids;
    const std::map<std::uint32_t, HeifItem> items = readHeifItems(d);
    const auto itemOf = [&](heif_item_id id) -> const HeifItem* {
        const auto it = items.find(id);
        return it == items.end() ? nullptr : &it->second;
    };
    // Each image's group, as the index of the image that stands for it.
    std::vector<std::size_t> group(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) group[i] = i;
    const auto root = [&](std::size_t i) {
        while (group[i] != i) i = group[i];
        return i;
    };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t j = i + 1; j < ids.size(); ++j) {
            const HeifItem* a = itemOf(ids[i]);
            const HeifItem* b = itemOf(ids[j]);
            if (!a || !b || (!selectsLayers(*a) && !selectsLayers(*b))) continue;
            if (dataLeadsInto(*a, *b) || dataLeadsInto(*b, *a)) group[root(j)] = root(i);
        }
    }
    std::map<std::size_t, std::size_t> kept;  // group → the image that stays
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto [it, first] = kept.emplace(root(i), i);
        if (first) continue;
        const std::size_t current = it->second;
        const bool better = ids[i] == primary ||
                            (ids[current] != primary && dataLength(*itemOf(ids[i])) > dataLength(*itemOf(ids[current])));
        if (better) it->second = i;
    }
    std::vector<heif_item_id> result;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (kept.at(root(i)) == i) result.push_back(ids[i]);
    return result;
}

class HeifContainer final : public ImageContainer {
public:
    HeifContainer(Context context, std::vector<heif_item_id> ids, std::vector<FrameInfo> frames, std::size_t primary)
        : context_(std::move(context)), ids_(std::move(ids)), frames_(std::move(frames)), primary_(primary) {}
    std::size_t frameCount() const override { return frames_.size(); }
    const FrameInfo& frame(std::size_t index) const override { return frames_[index]; }
    ImageProperties containerProperties() const override { return {{property::primaryImage, primary_}}; }
    Bitmap decode(std::size_t index, const DecodeLimits& limits) const override;

private:
    Context context_;
    std::vector<heif_item_id> ids_;
    std::vector<FrameInfo> frames_;
    std::size_t primary_;
    mutable std::mutex mutex_;  // libheif contexts are not safe to share between threads
};

Bitmap HeifContainer::decode(std::size_t index, const DecodeLimits& limits) const {
    const FrameInfo& info = frames_[index];
    limits.check(info.width, info.height);
    std::lock_guard lock(mutex_);
    heif_image_handle* raw = nullptr;
    if (heif_context_get_image_handle(context_.get(), ids_[index], &raw).code != heif_error_Ok)
        throw ImageError(ImageError::Reason::undecodable, "unreadable HEIF image");
    Handle handle(raw);
    const bool deep = info.depth > 8;
    const heif_chroma chroma = deep ? (info.hasAlpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (info.hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, nullptr).code != heif_error_Ok)
        throw ImageError(ImageError::Reason::undecodable, "undecodable HEIF image");
    HeifImage image(decoded);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || width < 1 || height < 1) throw ImageError(ImageError::Reason::undecodable, "empty HEIF image");
    limits.check(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle.get());
    Bitmap bitmap(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  deep ? SampleType::uint16 : SampleType::uint8, ColorModel::rgb,
                  info.hasAlpha ? (premultiplied ? AlphaMode::premultiplied : AlphaMode::straight) : AlphaMode::none);
    const int bits = deep ? heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) : 8;
    const std::uint32_t max = (1u << bits) - 1;
    for (std::uint32_t y = 0; y < bitmap.height(); ++y) {
        const std::uint8_t* in = plane + static_cast<std::size_t>(stride) * y;
        if (!deep) {
            std::memcpy(bitmap.row(y), in, bitmap.rowBytes());
            continue;
        }
        // Samples of 10 or 12 bits are stretched to the full 16-bit range.
        auto* out = reinterpret_cast<std::uint16_t*>(bitmap.row(y));
        const std::size_t n = bitmap.rowBytes() / 2;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t v = std::min<std::uint32_t>(readLE16(in + 2 * i), max);
            out[i] = static_cast<std::uint16_t>((v * 65535 + max / 2) / max);
        }
    }
    return bitmap;
}

bool hasGainMap(heif_image_handle* handle) {
    const int count = heif_image_handle_get_number_of_auxiliary_images(
        handle, LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA | LIBHEIF_AUX_IMAGE_FILTER_OMIT_DEPTH);
    if (count <= 0) return false;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_auxiliary_image_IDs(
        handle, LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA | LIBHEIF_AUX_IMAGE_FILTER_OMIT_DEPTH, ids.data(), count);
    for (const heif_item_id id : ids) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_auxiliary_image_handle(handle, id, &raw).code != heif_error_Ok) continue;
        Handle aux(raw);
        const char* type = nullptr;
        if (heif_image_handle_get_auxiliary_type(aux.get(), &type).code != heif_error_Ok || !type) continue;
        const bool gainMap = appleGainMapType == type;
        heif_image_handle_free_auxiliary_types(aux.get(), &type);
        if (gainMap) return true;
    }
    return false;
}

void readMetadata(heif_image_handle* handle, RawMetadata& out, std::size_t& budget) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    if (count <= 0) return;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (const heif_item_id id : ids) {
        const std::string type = heif_image_handle_get_metadata_type(handle, id);
        const char* contentType = heif_image_handle_get_metadata_content_type(handle, id);
        const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
        if (size == 0 || size > budget) continue;
        budget -= size;
        std::string data(size, '\0');
        if (heif_image_handle_get_metadata(handle, id, data.data()).code != heif_error_Ok) continue;
        if (type == "Exif" && out.exif.empty() && size > 4) {
            // A 4-byte offset to the TIFF header comes first.
            const std::uint32_t skip = readBE32(reinterpret_cast<const std::uint8_t*>(data.data()));
            if (skip <= size - 4) out.exif = data.substr(4 + skip);
        } else if (type == "mime" && contentType && std::string_view(contentType) == "application/rdf+xml" &&
                   out.xmp.empty()) {
            out.xmp = std::move(data);
        }
    }
}

std::unique_ptr<ImageContainer> openHeif(std::span<const std::uint8_t> d, std::string_view type) {
    const auto brands = brandsOf(d);
    if (!brands) return nullptr;
    if (type == imagetype::heics) {
        const Track track = firstTrack(d);
        FrameInfo info;
        info.width = track.width ? track.width : 1;
        info.height = track.height ? track.height : 1;
        info.orientation = 1;
        return std::make_unique<SequenceContainer>(std::move(info), std::max<std::uint32_t>(track.samples, 1));
    }
    Context context(heif_context_alloc());
    if (!context ||
        heif_context_read_from_memory_without_copy(context.get(), d.data(), d.size(), nullptr).code != heif_error_Ok)
        return nullptr;
    const int count = heif_context_get_number_of_top_level_images(context.get());
    if (count <= 0) return nullptr;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_context_get_list_of_top_level_image_IDs(context.get(), ids.data(), count);
    heif_item_id primaryId = 0;
    heif_context_get_primary_image_ID(context.get(), &primaryId);
    // Layers or other codings of one still (alternatives) are one image.
    ids = withoutAlternatives(std::move(ids), primaryId, d);
    ids = withoutLayerSelections(std::move(ids), primaryId, d);
    std::vector<FrameInfo> frames;
    std::size_t primary = 0;
    // Images may all point at one large profile; copy a bounded amount.
    std::size_t profileBytes = 0;
    std::size_t metadataBudget = 64u << 20;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        heif_image_handle* raw = nullptr;
        if (heif_context_get_image_handle(context.get(), ids[i], &raw).code != heif_error_Ok) return nullptr;
        Handle handle(raw);
        if (ids[i] == primaryId) primary = i;
        FrameInfo info;
        info.width = static_cast<std::uint32_t>(std::max(0, heif_image_handle_get_width(handle.get())));
        info.height = static_cast<std::uint32_t>(std::max(0, heif_image_handle_get_height(handle.get())));
        info.hasAlpha = heif_image_handle_has_alpha_channel(handle.get());
        const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
        info.depth = bits > 8 ? 16 : 8;
        info.orientation = 1;  // libheif applies the container's rotation and mirroring
        const std::size_t iccSize = heif_image_handle_get_raw_color_profile_size(handle.get());
        if (iccSize > 0 && (profileBytes += iccSize) <= (64u << 20)) {
            info.icc.resize(iccSize);
            if (heif_image_handle_get_raw_color_profile(handle.get(), info.icc.data()).code != heif_error_Ok)
                info.icc.clear();
        }
        readMetadata(handle.get(), info.metadata, metadataBudget);
        info.hasGainMap = hasGainMap(handle.get());
        frames.push_back(std::move(info));
    }
    return std::make_unique<HeifContainer>(std::move(context), std::move(ids), std::move(frames), primary);
}

std::string_view sniffHeif(std::span<const std::uint8_t> d) {
    const auto brands = brandsOf(d);
    if (!brands) return {};
    const bool sequence = isImageSequence(d, *brands);
    if (brands->has("avif") || brands->has("avis")) return sequence ? std::string_view{} : imagetype::avif;
    if (brands->has("heic") || brands->has("heix") || brands->has("heim") || brands->has("heis") ||
        brands->has("hevc") || brands->has("hevx") || brands->has("hevs"))
        return sequence ? imagetype::heics : imagetype::heic;
    if (brands->has("mif1") || brands->has("msf1")) return sequence ? imagetype::heics : imagetype::heif;
    return {};
}

}  // namespace

const ImageCodec heifCodec{.sniff = sniffHeif,
                           .open = openHeif,
                           .writerType = imagetype::heic,
                           .write = writeHeic,
                           .writeMany = writeHeicImages};

}  // namespace tamarindle::image
