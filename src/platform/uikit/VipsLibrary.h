// libvips, loaded with dlopen the first time an image is decoded, made or
// read rather than by every process that links the interface stand-in:
// starting a program that links it costs its ~100 dependencies (image
// format and document libraries) whether it ever shows an image or not.
//
// VipsLibrary::get() loads libvips once per process (thread-safe; later calls
// answer at once), under the library version of the headers compiled
// against, resolves every function the image code calls into a table of
// pointers typed from the headers' own declarations, and starts the library.
// The table lives until the process ends; the library is shut down (its
// worker threads ended) as the process exits. UIImage.cpp and CGImageSource.cpp
// call through it, and tests that make image files with the same library.
#pragma once

#include <vips/vips.h>

#include <string>
#include <utility>

namespace platform {

// Every libvips function the image code calls. GLib's and GObject's come
// through the same handle: they are libvips's own dependencies.
#define MORDAX_VIPS_FUNCTIONS(X)                                                                                      \
    X(g_free)                                                                                                         \
    X(g_object_ref)                                                                                                   \
    X(g_object_unref)                                                                                                 \
    X(g_strfreev)                                                                                                     \
    X(vips_autorot)                                                                                                   \
    X(vips_bandjoin_const1)                                                                                           \
    X(vips_black)                                                                                                     \
    X(vips_cache_set_max)                                                                                             \
    X(vips_call)                                                                                                      \
    X(vips_cast)                                                                                                      \
    X(vips_colourspace)                                                                                               \
    X(vips_composite2)                                                                                                \
    X(vips_copy)                                                                                                      \
    X(vips_draw_rect)                                                                                                 \
    X(vips_embed)                                                                                                     \
    X(vips_error_clear)                                                                                               \
    X(vips_extract_area)                                                                                              \
    X(vips_flatten)                                                                                                   \
    X(vips_foreign_find_load)                                                                                         \
    X(vips_foreign_find_load_buffer)                                                                                  \
    X(vips_getpoint)                                                                                                  \
    X(vips_image_copy_memory)                                                                                         \
    X(vips_image_get_as_string)                                                                                       \
    X(vips_image_get_bands)                                                                                           \
    X(vips_image_get_fields)                                                                                          \
    X(vips_image_get_format)                                                                                          \
    X(vips_image_get_height)                                                                                          \
    X(vips_image_get_int)                                                                                             \
    X(vips_image_get_interpretation)                                                                                  \
    X(vips_image_get_typeof)                                                                                          \
    X(vips_image_get_width)                                                                                           \
    X(vips_image_hasalpha)                                                                                            \
    X(vips_image_new_from_buffer)                                                                                     \
    X(vips_image_new_from_file)                                                                                       \
    X(vips_image_new_from_image)                                                                                      \
    X(vips_image_new_from_memory)                                                                                     \
    X(vips_image_set_int)                                                                                             \
    X(vips_image_write_to_buffer)                                                                                     \
    X(vips_init)                                                                                                      \
    X(vips_resize)                                                                                                    \
    X(vips_shutdown)                                                                                                  \
    X(vips_thumbnail)                                                                                                 \
    X(vips_thumbnail_image)

struct VipsLibrary {
    // The file name matching the headers compiled against ("libvips.so.42").
    static std::string defaultName();

    // The process's loaded and started table, or nullptr when the library or
    // a function cannot be loaded or the library does not start; then
    // *reason (when given) tells why, on every call.
    static const VipsLibrary *get(std::string *reason = nullptr);

    // For tests: the file the first get() loads instead of the default. Has
    // no effect once get() has been called.
    static void useNameBeforeFirstUse(std::string name);

#define MORDAX_VIPS_POINTER(name) decltype(&::name) name = nullptr;
    MORDAX_VIPS_FUNCTIONS(MORDAX_VIPS_POINTER)
#undef MORDAX_VIPS_POINTER
};

// One reference to a VipsImage, given back (g_object_unref) when the holder
// goes: no image leaks on an error path. Only made once get() answered a
// table. Threads: one holder per thread; the image may be shared.
class VipsImageRef {
public:
    VipsImageRef() = default;
    // Takes over the reference the caller holds (what a vips function
    // returned).
    explicit VipsImageRef(VipsImage *image) : image_(image) {}
    VipsImageRef(const VipsImageRef &other) : image_(other.image_)
    {
        if (image_)
            (VipsLibrary::get()->g_object_ref)(image_); // parenthesised: GObject's macro of that name
    }
    VipsImageRef(VipsImageRef &&other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
    VipsImageRef &operator=(VipsImageRef other) noexcept
    {
        std::swap(image_, other.image_);
        return *this;
    }
    ~VipsImageRef()
    {
        if (image_)
            VipsLibrary::get()->g_object_unref(image_);
    }

    VipsImage *get() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }
    // Where a vips function writes its output image: the holder takes it.
    VipsImage **out()
    {
        *this = VipsImageRef();
        return &image_;
    }

private:
    VipsImage *image_ = nullptr;
};

} // namespace platform
