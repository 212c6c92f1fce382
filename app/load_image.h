// Turning a PNG file name into an image.
#pragma once

#include <memory>

#include "image/image.h"

namespace tavrin {

// Decodes the PNG file at path (relative to the current directory). Never
// returns an empty pointer: every failure throws (Win32Exception for a file
// that cannot be opened, IoException for one that is not a decodable PNG).
std::shared_ptr<IImage> loadImage(const char* path);

// The image itself when it is Gray8, else a new Gray8 image of its grey
// levels: the grey of GrayAlpha16 (alpha dropped), or the luma of a colour
// format (0.299 R + 0.587 G + 0.114 B, rounded).
std::shared_ptr<IImage> toGray8(const std::shared_ptr<IImage>& image);

}  // namespace tavrin
