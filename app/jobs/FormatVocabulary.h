#pragma once

#include <string_view>
#include <vector>

#include <QStringList>

#include "core/FileFormat.h"

namespace tamarindle {

// What the application shows and asks of a file format.

// The name of the format's symbol (an icon in :/icons/), by its category.
std::string_view formatSymbolName(FileFormat format);

// The formats of a category ("Images", "Documents", "Audio", "Video",
// "Archives"; exact), in declaration order; none for any other name.
std::vector<FileFormat> formatsInCategory(std::string_view category);

// The file-name patterns a file chooser offers for the format: one for every
// extension FileFormat::fromUrl takes for it, matching in any case
// ("*.[gG][zZ]" lets "B.GZ" and "c.gz" through). Name patterns rather than
// MIME types, because the system's MIME database has no type for several of
// our extensions ("gzip").
QStringList contentTypes(FileFormat format);

}  // namespace tamarindle
