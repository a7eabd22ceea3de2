#pragma once

#include <filesystem>
#include <vector>

namespace tamarindle {

// Writes to `output` (an open, empty, writable file) a PDF of the pages of
// the PDF at `source` that show an annotation, with every annotation a viewer
// shows on screen drawn into its page's content and no longer an annotation:
// filled form fields, free-text notes, signatures, stamps. Annotations marked
// hidden or not for viewing are left as they are, and so stay out of the
// page's content. Text and choice fields are drawn with their values as
// viewers draw them: those without an appearance, or all of them when the
// form asks for new appearances. Everything else of those pages is copied
// unchanged, streams byte for byte, without encryption; the other pages are
// left out, their own content being all a viewer shows of them. A source of
// at most 64 MiB is read into memory first (readIntoMemory).
//
// Returns the zero-based numbers, in the source, of the pages written, in
// their order; none when no page has an annotation with something to draw,
// or when the file cannot be read or the copy written this way (a damaged
// file, a full disk): the source's own page text is then all there is, and
// whatever was written to `output` is of no use. Never throws for the file's
// content; an `output` that cannot be opened for writing throws
// std::system_error.
std::vector<int> writeWithAnnotationsDrawn(const std::filesystem::path& source, int output);

}  // namespace tamarindle
