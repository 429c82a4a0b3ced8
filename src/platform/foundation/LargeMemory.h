// Room for large in-memory data (a long text, its layout, a listing of many
// records), and giving it back to the system when it goes.
#pragma once

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>

namespace platform {

inline constexpr std::size_t kHugePageBytes = 2 * 1024 * 1024;

// Gives the heap's free pages back to the system, in every thread's heap and
// inside it, not only at its top. Memory freed in many small pieces (a
// listing of 100,000 records) otherwise stays with the process until the
// heap happens to shrink at its top, which pieces still in use above it
// prevent. Costs a walk of the free memory: call it when much was freed, not
// per object. Any thread.
void giveBackFreedMemory();

// Test hook: runs on the calling thread after each giveBackFreedMemory, so a
// test can see that memory was given back and what was alive at that moment.
// Null removes it; once this returns, the hook taken away runs no more. The
// hook must not set another.
void setFreedMemoryGivenBackHookForTesting(std::function<void()> hook);

// A model of this many elements or more is worth the walk of the free memory
// that giving back costs when it goes.
inline constexpr std::size_t kLargeModelElements = 5000;

// Runs destroy, which frees a large model, then giveBackFreedMemory: at once
// on any thread but the main one; from the main thread, on a background
// queue, since freeing many small pieces takes as long as making them did.
void releaseLargeModel(std::function<void()> destroy);

// For a release whose model another thread may still be freeing: a part
// held for the rest of a main-loop turn (a layout slice) is destroyed in
// that turn, and may read as gone (its weak pointers expired) while its
// destructor still runs. From the main queue's next turn, when that one is
// over, gives the freed memory back on a background queue if `gone` then
// says every part is gone. Counts as a release under way until then. Any
// thread.
void giveBackAfterMainTurn(std::function<bool()> gone);

// The releases (releaseLargeModel, giveBackAfterMainTurn) begun that have not yet freed their
// model and given the memory back. A screen that went with a large text or
// listing has its memory back once this is 0. Any thread.
int largeReleasesUnderWay();

// Shares a model made of many small allocations (a listing of thousands of
// records) among owners on any thread. Whichever owner lets go last destroys
// it and, when it then holds `largeFrom` elements or more, gives the freed
// memory back (releaseLargeModel: on that owner's thread, or on a background
// queue when that is the main thread). So the memory goes back whoever frees
// the model last: the screen that showed it, a job still reading for a
// screen that has gone, a viewer it was handed to; and a screen that leaves
// does not hold the main loop while its rows are freed. The size counts at
// the end, so a model filled after it was shared counts as filled. Elements
// that another owner still shares stay alive, and come back with that owner.
template <typename Container>
std::shared_ptr<Container> shareLargeModel(Container model, std::size_t largeFrom = kLargeModelElements)
{
    return std::shared_ptr<Container>(new Container(std::move(model)), [largeFrom](Container *held) {
        if (held->size() < largeFrom) {
            delete held;
            return;
        }
        releaseLargeModel([held] { delete held; });
    });
}

// Asks for the room to be backed by huge pages where the system offers them
// on request: filling a hundred megabytes page by page costs more in page
// faults than the work that fills them. Only the whole huge pages inside the
// room are advised, so a small room is left as it is. A hint: nothing changes
// when the system declines.
inline void adviseHugePages(const void *data, std::size_t bytes)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePageBytes - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

// A fixed number of slots for objects of type T, filled in order and
// destroyed with the array; nothing is ever moved or copied. Room of a huge
// page or more is mapped straight from the system on a huge-page boundary
// and advised to be backed by huge pages: it is not zero-filled here, each
// page is filled by the system when first written, and it goes back to the
// system when the array dies. Smaller room comes from the heap.
// Throws std::bad_alloc when there is no room.
template <typename T>
class FixedArray {
public:
    explicit FixedArray(std::size_t capacity) : capacity_(capacity)
    {
        const std::size_t bytes = capacity * sizeof(T);
        if (bytes < kHugePageBytes) {
            data_ = static_cast<T *>(::operator new(bytes, std::align_val_t(alignof(T))));
            return;
        }
        // Mapped one huge page larger, then trimmed to the aligned part.
        mapped_ = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        void *raw = mmap(nullptr, mapped_ + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        const auto begin = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        if (aligned > begin) munmap(raw, aligned - begin);
        if (const std::size_t tail = begin + kHugePageBytes - aligned)
            munmap(reinterpret_cast<void *>(aligned + mapped_), tail);
        data_ = reinterpret_cast<T *>(aligned);
        madvise(data_, mapped_, MADV_HUGEPAGE);
    }
    FixedArray(FixedArray &&other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)), mapped_(std::exchange(other.mapped_, 0))
    {
    }
    FixedArray &operator=(FixedArray &&other) noexcept
    {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            mapped_ = std::exchange(other.mapped_, 0);
        }
        return *this;
    }
    FixedArray(const FixedArray &) = delete;
    FixedArray &operator=(const FixedArray &) = delete;
    ~FixedArray() { release(); }

    // Only while size() < capacity().
    template <typename... Args>
    T &emplace_back(Args &&...args)
    {
        T *slot = new (data_ + size_) T(std::forward<Args>(args)...);
        ++size_;
        return *slot;
    }
    T *data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool full() const { return size_ == capacity_; }

private:
    void release()
    {
        if (!data_) return;
        for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
        if (mapped_) munmap(data_, mapped_);
        else ::operator delete(data_, std::align_val_t(alignof(T)));
        data_ = nullptr;
    }

    T *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mapped_ = 0; // bytes mapped from the system; 0 for heap room
};

} // namespace platform
