#include "image/png_loader.h"

#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "core/exception.h"

namespace tavrin {

namespace {
constexpr const char* kConstructor = "tavrin::PngLoader::PngLoader";
constexpr const char* kLoadImpl = "tavrin::PngLoader::loadImpl";
}  // namespace

PngLoader::PngLoader(std::shared_ptr<ISequentialStreamReader> source) : stream(std::move(source)) {
    // Debian ships libpng 1.6, which refuses any other interface version.
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) throwOutOfMemory(kConstructor);
    info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        png = nullptr;
        throwOutOfMemory(kConstructor);
    }
    endInfo = png_create_info_struct(png);
    if (endInfo == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        info = nullptr;
        png = nullptr;
        throwOutOfMemory(kConstructor);
    }
    // The size test comes between the header and the set-up of the
    // transformations, where libpng sizes its row buffers.
    bool valid = readHeader();
    try {
        valid = valid && streamCanHoldPixels();
    } catch (...) {
        destroyStructs();
        throw;
    }
    valid = valid && setUpRows();
    if (!valid) {
        destroyStructs();
        throwIo(kInvalidFileFormat, kConstructor);
    }
}

bool PngLoader::streamCanHoldPixels() {
    // A header may promise any size up to the limit in a file of a few dozen
    // bytes; the image is sized from that promise before a row is read.
    auto* seekable = dynamic_cast<ISeekable*>(stream.get());
    if (seekable == nullptr) return true;
    const int64_t left = seekable->getLength() - seekable->getCursor();
    return left > 0 && storedBytes <= kMaxInflateRatio * static_cast<uint64_t>(left);
}

PngLoader::~PngLoader() { destroyStructs(); }

void PngLoader::destroyStructs() {
    if (png != nullptr) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr,
                                info != nullptr && endInfo != nullptr ? &endInfo : nullptr);
    }
    png = nullptr;
    info = nullptr;
    endInfo = nullptr;
}

bool PngLoader::readHeader() {
    if (setjmp(png_jmpbuf(png))) return false;

    png_set_read_fn(png, this, &PngLoader::readProc);
    // Every chunk but the header, palette, transparency and image data is
    // skipped unread: libpng would otherwise allocate a text, profile or
    // palette-suggestion chunk at its declared size (up to 8 MB) before
    // finding that a file of a few bytes does not hold it.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    png_uint_32 pngWidth = 0;
    png_uint_32 pngHeight = 0;
    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, &pngWidth, &pngHeight, &bitDepth, &colorType, nullptr, nullptr, nullptr);

    // Refused before libpng sizes its row buffers and before the caller sizes
    // an image: a forged header must never lead to a huge or undersized buffer.
    if (pngWidth > static_cast<png_uint_32>(kMaxDimension) || pngHeight > static_cast<png_uint_32>(kMaxDimension)) {
        return false;
    }

    const uint64_t bitsPerPixel = static_cast<uint64_t>(png_get_channels(png, info)) * static_cast<uint64_t>(bitDepth);
    storedBytes = (uint64_t{pngWidth} * uint64_t{pngHeight} * bitsPerPixel + 7) / 8;
    return true;
}

bool PngLoader::setUpRows() {
    if (setjmp(png_jmpbuf(png))) return false;

    png_uint_32 pngWidth = 0;
    png_uint_32 pngHeight = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlaceType = PNG_INTERLACE_NONE;
    png_get_IHDR(png, info, &pngWidth, &pngHeight, &bitDepth, &colorType, &interlaceType, nullptr, nullptr);
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
            if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
            break;
        case PNG_COLOR_TYPE_PALETTE:
            png_set_palette_to_rgb(png);
            png_set_bgr(png);
            break;
        case PNG_COLOR_TYPE_RGB:
        case PNG_COLOR_TYPE_RGB_ALPHA:
            png_set_bgr(png);
            break;
        default:
            break;
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
    if (bitDepth > 8) png_set_strip_16(png);
    interlaced = interlaceType != PNG_INTERLACE_NONE;
    if (interlaced) png_set_interlace_handling(png);

    png_read_update_info(png, info);
    png_get_IHDR(png, info, &pngWidth, &pngHeight, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    width = static_cast<int>(pngWidth);
    height = static_cast<int>(pngHeight);
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY: format = Gray8; break;
        case PNG_COLOR_TYPE_RGB: format = Bgr24; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: format = GrayAlpha16; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: format = Bgra32; break;
        default: format = Gray8; break;
    }
    // libpng writes its own idea of a row; it must be exactly the row we promise.
    const uint64_t pitch = static_cast<uint64_t>(pngWidth) * static_cast<uint64_t>(bytesPerPixel(format));
    return png_get_rowbytes(png, info) == pitch;
}

bool PngLoader::readRow(png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool PngLoader::readWholeImage(png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

size_t PngLoader::loadImpl(void* row, size_t size) {
    const size_t pitch = static_cast<size_t>(getPitch());
    // A short buffer, or a call past the last row, is refused rather than
    // written past or handed to libpng in an undefined state.
    if (png == nullptr || row == nullptr || size < pitch || nextRow >= height) throwIo(kInvalidFileFormat, kLoadImpl);

    bool decoded = true;
    if (interlaced) {
        if (nextRow == 0) {
            // Both buffers are made out here, beyond the jump buffer's reach.
            picture.resize(pitch * static_cast<size_t>(height));
            std::vector<png_bytep> rows(static_cast<size_t>(height));
            for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = picture.data() + static_cast<size_t>(y) * pitch;
            decoded = readWholeImage(rows.data());
        }
        if (decoded) std::memcpy(row, picture.data() + static_cast<size_t>(nextRow) * pitch, pitch);
    } else {
        decoded = readRow(static_cast<png_bytep>(row));
    }
    if (!decoded) {
        // libpng cannot go on after an error: every later call is refused too.
        nextRow = height;
        throwIo(kInvalidFileFormat, kLoadImpl);
    }
    ++nextRow;
    return pitch;
}

void PngLoader::readProc(png_structp png, png_bytep data, png_size_t length) {
    if (png == nullptr) return;
    auto* loader = static_cast<PngLoader*>(png_get_io_ptr(png));
    bool failed = loader == nullptr;
    if (!failed) {
        try {
            failed = loader->stream->read(data, length) != length;
        } catch (...) {
            failed = true;
        }
    }
    // The jump happens only after the handler has ended: leaving a catch
    // block by longjmp would skip the exception's cleanup.
    if (failed) png_longjmp(png, 1);
}

}  // namespace tavrin
