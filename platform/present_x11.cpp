// Presents into X11 windows: the device context's pixels live in an XImage,
// in a shared-memory segment where the server offers MIT-SHM.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

#include "platform/pixel_rows.h"
#include "platform/x11_internal.h"

namespace platform {
namespace x11 {
namespace {

// Read only by create(), which runs on a target's first beginPresent, so allowSharedMemory affects
// targets that have not presented yet.
std::atomic<bool> sharedMemoryAllowed{true};

// Where a colour channel goes in a pixel of the visual.
struct Channel {
    int shift = 0;  // right shift of the 8-bit value's top bit from bit 7
    unsigned long mask = 0;
    // Finds the mask's top bit as topBit does: for a 555 red mask 0x7C00 that is bit 14, so shift
    // is 7 and place(0xFF) gives 0x7F80 & 0x7C00 = 0x7C00.
    explicit Channel(unsigned long m) : mask(m) {
        int top = 63;
        while (top > 0 && (m & (1ul << top)) == 0) --top;
        shift = top - 7;
    }
    unsigned long place(uint32_t value) const {
        unsigned long v = value;
        return (shift >= 0 ? v << shift : v >> -shift) & mask;
    }
};

class WindowTarget : public PresentTarget {
public:
    WindowTarget(Window window, int width, int height, std::shared_ptr<std::atomic<bool>> alive)
        : window_(window), width_(width), height_(height), alive_(std::move(alive)) {}

    // A null display leaves nothing to release. The server detaches before the local shmdt, and
    // data is cleared so that XDestroyImage frees only the image structure, not the segment's
    // mapping; for a client-memory image it frees the calloc'd pixels as well.
    ~WindowTarget() override {
        Connection& connection = presentConnection();
        std::lock_guard<std::mutex> lock(connection.mutex);
        Display* display = connection.display;
        if (display == nullptr) return;
        if (image_ != nullptr) {
            if (sharedMemory_) {
                XShmDetach(display, &segment_);
                connection.syncSucceeded();
                shmdt(segment_.shmaddr);
                image_->data = nullptr;
            }
            XDestroyImage(image_);
        }
        if (gc_ != nullptr) XFreeGC(display, gc_);
        XFlush(display);
    }

    // The image is created on the first present, not with the target. The caller draws into
    // staging_ when the visual's layout differs, otherwise straight into the image, with pitch
    // counted in 32-bit pixels.
    bool beginPresent(Surface& surface) override {
        if (!alive_->load()) return false;
        if (image_ == nullptr && !create()) return false;
        surface.width = width_;
        surface.height = height_;
        surface.fourth = 0xFF;
        if (staging_ != nullptr) {
            surface.pixels = staging_.get();
            surface.pitch = width_;
        } else {
            surface.pixels = reinterpret_cast<uint32_t*>(image_->data);
            surface.pitch = image_->bytes_per_line / 4;
        }
        return true;
    }

    // changed is in client coordinates with right and bottom exclusive; staging pixels are
    // converted before the connection lock is taken, since only the server calls need it.
    bool endPresent(const RECT& changed) override {
        if (!alive_->load()) return false;
        const int w = changed.right - changed.left;
        const int h = changed.bottom - changed.top;
        if (staging_ != nullptr) convert(changed);
        Connection& connection = presentConnection();
        std::lock_guard<std::mutex> lock(connection.mutex);
        Display* display = connection.display;
        if (sharedMemory_) {
            XShmPutImage(display, window_, gc_, image_, changed.left, changed.top, changed.left,
                         changed.top, w, h, False);
        } else {
            XPutImage(display, window_, gc_, image_, changed.left, changed.top, changed.left,
                      changed.top, w, h);
        }
        // Once the server has read the segment, the next present may reuse
        // it; and the picture is on the screen when the call returns.
        return connection.syncSucceeded();
    }

    bool sharedMemory() const { return sharedMemory_; }

private:
    // Runs under the present connection's lock. The GC is checked with a sync, so a window already
    // gone fails here rather than at the first put.
    bool create() {
        Connection& connection = presentConnection();
        std::lock_guard<std::mutex> lock(connection.mutex);
        Display* display = connection.open();
        if (display == nullptr) return false;
        const int screen = DefaultScreen(display);
        Visual* visual = DefaultVisual(display, screen);
        const int depth = DefaultDepth(display, screen);

        gc_ = XCreateGC(display, window_, 0, nullptr);
        if (gc_ != nullptr) XSetGraphicsExposures(display, gc_, False);
        if (gc_ == nullptr || !connection.syncSucceeded()) {
            if (gc_ != nullptr) XFreeGC(display, gc_);
            gc_ = nullptr;
            return false;
        }
        if (sharedMemoryAllowed.load() && XShmQueryExtension(display))
            attachSegment(connection, visual, depth);
        // Shared memory was refused, unavailable or failed: the image falls back to client memory,
        // which XPutImage sends over the connection.
        if (image_ == nullptr) {
            image_ =
                XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, 0);
            if (image_ == nullptr) return false;
            image_->data = static_cast<char*>(
                std::calloc(static_cast<size_t>(image_->bytes_per_line) * height_, 1));
            if (image_->data == nullptr) {
                XDestroyImage(image_);
                image_ = nullptr;
                return false;
            }
        }
        // Only the surface's own layout, 32-bit little-endian B, G, R, lets the caller write into
        // the image directly.
        const bool sameLayout = image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst &&
                                image_->red_mask == 0xFF0000 && image_->green_mask == 0xFF00 &&
                                image_->blue_mask == 0xFF;
        if (!sameLayout) {
            // Zero-filled width_ * height_ pixels with a pitch of width_, matching what
            // beginPresent hands out.
            staging_.reset(new uint32_t[static_cast<size_t>(width_) * height_]());
            rows_ = RowConverter(image_->bits_per_pixel, image_->byte_order == MSBFirst,
                                 image_->red_mask, image_->green_mask, image_->blue_mask);
        }
        return true;
    }

    // On any failure sharedMemory_ stays false and image_ ends null, so create() falls back to
    // XCreateImage.
    void attachSegment(Connection& connection, Visual* visual, int depth) {
        Display* display = connection.display;
        image_ = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                 &segment_, static_cast<unsigned>(width_),
                                 static_cast<unsigned>(height_));
        if (image_ == nullptr) return;
        const size_t size = static_cast<size_t>(image_->bytes_per_line) * height_;
        // Sized from bytes_per_line, which XShmCreateImage computed for this depth; mode 0600
        // gives only the owner read and write access.
        segment_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (segment_.shmid >= 0) {
            segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
            // shmat reports failure as (void*)-1, not as null.
            if (segment_.shmaddr != reinterpret_cast<char*>(-1)) {
                segment_.readOnly = False;
                image_->data = segment_.shmaddr;
                // A remote server cannot attach: it answers with an error.
                sharedMemory_ = XShmAttach(display, &segment_) && connection.syncSucceeded();
                if (!sharedMemory_) shmdt(segment_.shmaddr);
            }
            // The segment goes away with its last attachment, even after a crash.
            shmctl(segment_.shmid, IPC_RMID, nullptr);
        }
        // data is cleared first so XDestroyImage never frees the shared address.
        if (!sharedMemory_) {
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
        }
    }

    // For visuals other than 32-bit B, G, R, unused.
    void convert(const RECT& changed) {
        // Each row's source starts at y * width_ + left in staging_ and its output at y *
        // bytes_per_line + left * bytesPerPixel(); for a 16-bit image, left 10 and y 2 that is
        // byte 2 * bytes_per_line + 20.
        if (rows_.converts()) {
            const size_t count = static_cast<size_t>(changed.right - changed.left);
            for (int y = changed.top; y < changed.bottom; ++y) {
                const uint32_t* row = staging_.get() + static_cast<size_t>(y) * width_ + changed.left;
                unsigned char* out = reinterpret_cast<unsigned char*>(image_->data) +
                                     static_cast<size_t>(y) * image_->bytes_per_line +
                                     static_cast<size_t>(changed.left) * rows_.bytesPerPixel();
                rows_.convert(row, out, count);
            }
            return;
        }
        // Layouts the rows cannot take (none seen in practice): pixel by pixel.
        const Channel red(image_->red_mask), green(image_->green_mask), blue(image_->blue_mask);
        // Channel places each 8-bit value as RowConverter does, and XPutPixel handles any depth
        // and byte order.
        for (int y = changed.top; y < changed.bottom; ++y) {
            const uint32_t* row = staging_.get() + static_cast<size_t>(y) * width_;
            for (int x = changed.left; x < changed.right; ++x) {
                const uint32_t p = row[x];
                XPutPixel(image_, x, y,
                          red.place((p >> 16) & 0xFF) | green.place((p >> 8) & 0xFF) |
                              blue.place(p & 0xFF));
            }
        }
    }

    const Window window_;
    const int width_;
    const int height_;
    // Shared with the window record; removeWindow clears it, after which presents fail.
    const std::shared_ptr<std::atomic<bool>> alive_;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool sharedMemory_ = false;
    // Null when the image already has the surface's layout.
    std::unique_ptr<uint32_t[]> staging_;
    RowConverter rows_;
};

}  // namespace

std::shared_ptr<PresentTarget> makeWindowTarget(unsigned long window, int width, int height,
                                                std::shared_ptr<std::atomic<bool>> alive) {
    return std::make_shared<WindowTarget>(window, width, height, std::move(alive));
}

void allowSharedMemory(bool allowed) { sharedMemoryAllowed.store(allowed); }

// False for an unknown handle, for a target of another kind, and for a window target that has not
// presented yet or fell back to client memory.
bool usesSharedMemory(HDC handle) {
    DeviceContext* dc = lookupDc(handle);
    if (dc == nullptr) return false;
    std::lock_guard<std::mutex> lock(dc->presentMutex);
    auto* target = dynamic_cast<WindowTarget*>(dc->target.get());
    return target != nullptr && target->sharedMemory();
}

}  // namespace x11
}  // namespace platform
