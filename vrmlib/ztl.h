// ztl.h: the growable arrays used throughout the system.
//
// Sections:
//   ZTLVec        - growable array of plain values (bitwise copies, no constructors run)
//   ZTLPVec       - growable array of pointers that owns and deletes its pointees
//   ZTLStack      - growable stack of plain values
//   v2::ZTLVec    - standard vector with a cached 64-bit element count
//
// The three raw containers grow by a fixed step (100 slots unless changed), never
// double, and zero every slot they add, so an unused slot reads as zero bytes or
// as a null pointer. They are not copyable: a copy would share the array and free
// it twice.
//
// Threads: No container locks anything; one shared between threads is guarded by its user's lock.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "zplatform.h"

// Grows a raw array to newCapacity slots and zeroes the slots from oldCount on.
// Returns null when the allocation failed; callers then end in an assertion.
template <class T>
T* zTLGrow(T* array, int oldCount, int newCapacity) {
    if (oldCount < 0) oldCount = 0;
    T* grown = (T*)realloc((void*)array, (size_t)newCapacity * sizeof(T));
    if (grown && newCapacity > oldCount) {
        memset((void*)(grown + oldCount), 0, (size_t)(newCapacity - oldCount) * sizeof(T));
    }
    return grown;
}

// Single-object delete of an owned pointee; texts are made by malloc (strdup) and
// so are released with free.
template <class T>
void zTLDelete(T* p) {
    delete p;
}
inline void zTLDelete(char* p) {
    free(p);
}

// ---------------------------------------------------------------------------
// ZTLVec
// ---------------------------------------------------------------------------

// Growable array of plain values; users read and write vec[0 .. count-1] directly.
template <class T>
struct ZTLVec {
    int count;
    int capacity;
    int growStep;
    T* vec;

    ZTLVec() : count(0), capacity(0), growStep(100), vec(nullptr) {}
    ~ZTLVec() {
        free((void*)vec);
        vec = nullptr;
    }
    ZTLVec(const ZTLVec&) = delete;
    ZTLVec& operator=(const ZTLVec&) = delete;

    void add(T& x) { addBytes(&x); }
    void add(const T& x) { addBytes(&x); }

    // Appends x unless an equal element is present; returns count - 1 either way.
    int addUniq(const T& x) {
        for (int i = 0; i < count; i++) {
            if (vec[i] == x) return count - 1;
        }
        addBytes(&x);
        return count - 1;
    }

    // Elements from index on move to the front, the first index ones follow them.
    void rotateLeft(int index) {
        zassert(index < count);
        if (index <= 0) return;
        T* head = (T*)malloc((size_t)index * sizeof(T));
        zassert(head);
        memcpy((void*)head, (void*)vec, (size_t)index * sizeof(T));
        memmove((void*)vec, (void*)(vec + index), (size_t)(count - index) * sizeof(T));
        memcpy((void*)(vec + count - index), (void*)head, (size_t)index * sizeof(T));
        free((void*)head);
    }

    void reverse() {
        if (count < 2) return;
        T* copy = (T*)malloc((size_t)count * sizeof(T));
        zassert(copy);
        memcpy((void*)copy, (void*)vec, (size_t)count * sizeof(T));
        for (int i = 0; i < count; i++) {
            memcpy((void*)(vec + i), (void*)(copy + count - 1 - i), sizeof(T));
        }
        free((void*)copy);
    }

  private:
    // The element is copied aside before growing: x may live inside vec itself,
    // and realloc may move the array away from under it.
    void addBytes(const T* x) {
        alignas(T) unsigned char held[sizeof(T)];
        memcpy(held, (const void*)x, sizeof(T));
        if (count >= capacity) {
            vec = zTLGrow(vec, count, capacity + growStep);
            zassert(vec);
            capacity += growStep;
        }
        memcpy((void*)(vec + count), held, sizeof(T));
        count++;
    }
};

// ---------------------------------------------------------------------------
// ZTLPVec
// ---------------------------------------------------------------------------

// Growable array of pointers that owns every non-null pointee; null slots are allowed.
template <class T>
struct ZTLPVec {
    int count;
    int capacity;
    int growStep;
    T** vec;

    ZTLPVec() : count(0), capacity(0), growStep(100), vec(nullptr) {}
    ~ZTLPVec() { clear(); }
    ZTLPVec(const ZTLPVec&) = delete;
    ZTLPVec& operator=(const ZTLPVec&) = delete;

    void add(T* p) {
        if (count >= capacity) {
            vec = zTLGrow(vec, count, capacity + growStep);
            zassert(vec);
            capacity += growStep;
        }
        vec[count++] = p;
    }

    // Shrinking deletes the dropped pointees but keeps the array; growing makes
    // the array exactly n slots when it is too small and nulls the new slots.
    void setCount(int n) {
        if (n < count) {
            deleteFrom(n < 0 ? 0 : n);
        } else if (n > count) {
            if (capacity < n) {
                vec = zTLGrow(vec, count, n);
                zassert(vec);
                capacity = n;
            }
            memset((void*)(vec + count), 0, (size_t)(n - count) * sizeof(T*));
        }
        count = n < 0 ? 0 : n;
    }

    // Replaces the element at index, deleting the old one unless it is p itself.
    void set(int index, T* p) {
        zassert(index >= 0);
        if (index >= count) setCount(index + 1);
        T* old = vec[index];
        vec[index] = p;
        if (old && old != p) zTLDelete(old);
    }

    void del(T* p) {
        for (int i = 0; i < count; i++) {
            if (vec[i] != p) continue;
            if (p) zTLDelete(p);
            memmove((void*)(vec + i), (void*)(vec + i + 1), (size_t)(count - i - 1) * sizeof(T*));
            vec[count - 1] = nullptr;
            count--;
            return;
        }
    }

    void clear() {
        deleteFrom(0);
        free((void*)vec);
        vec = nullptr;
        count = 0;
        capacity = 0;
        growStep = 100;
    }

  private:
    // Deletes the pointees in slots first .. count-1 and nulls those slots.
    void deleteFrom(int first) {
        for (int i = first; i < count; i++) {
            T* p = vec[i];
            vec[i] = nullptr;
            if (p) zTLDelete(p);
        }
    }
};

// ---------------------------------------------------------------------------
// ZTLStack
// ---------------------------------------------------------------------------

// Growable stack of plain values; top is the element count and the next free slot.
template <class T>
struct ZTLStack {
    int capacity;
    int growStep;
    T* stack;
    int top;

    // The virtual machine's expression stack starts with room reserved up front.
    explicit ZTLStack(int initialCapacity = 0)
        : capacity(0), growStep(100), stack(nullptr), top(0) {
        if (initialCapacity > 0) {
            stack = zTLGrow(stack, 0, initialCapacity);
            zassert(stack);
            capacity = initialCapacity;
        }
    }
    ~ZTLStack() {
        free((void*)stack);
        stack = nullptr;
    }
    ZTLStack(const ZTLStack&) = delete;
    ZTLStack& operator=(const ZTLStack&) = delete;

    void push(const T& x) {
        alignas(T) unsigned char held[sizeof(T)];
        memcpy(held, (const void*)&x, sizeof(T));
        if (top >= capacity) {
            stack = zTLGrow(stack, top, capacity + growStep);
            zassert(stack);
            capacity += growStep;
        }
        memcpy((void*)(stack + top), held, sizeof(T));
        top++;
    }

    // The returned element stays valid until the next push.
    T* pop() {
        top--;
        zassert(top >= 0);
        return &stack[top];
    }
};

// ---------------------------------------------------------------------------
// v2::ZTLVec
// ---------------------------------------------------------------------------

namespace v2 {

// Standard vector whose element count is also kept in the public field count, so
// that users can read it like the raw containers' count. The size-changing
// operations below refresh count; code that changes the vector by other means
// must not expect count to follow.
template <class T>
struct ZTLVec : public std::vector<T> {
    using Base = std::vector<T>;
    int64_t count = 0;

    int64_t add(const T& x) {
        Base::push_back(x);
        return sync() - 1;
    }
    int64_t add(T&& x) {
        Base::push_back(std::move(x));
        return sync() - 1;
    }

    void copy(const ZTLVec& other) {
        if (&other != this) Base::operator=(other);
        sync();
    }

    void push_back(const T& x) { add(x); }
    void push_back(T&& x) { add(std::move(x)); }
    void pop_back() {
        Base::pop_back();
        sync();
    }
    void clear() {
        Base::clear();
        sync();
    }
    void resize(size_t n) {
        Base::resize(n);
        sync();
    }
    void resize(size_t n, const T& value) {
        Base::resize(n, value);
        sync();
    }
    typename Base::iterator erase(typename Base::const_iterator pos) {
        auto it = Base::erase(pos);
        sync();
        return it;
    }
    typename Base::iterator erase(typename Base::const_iterator first,
                                  typename Base::const_iterator last) {
        auto it = Base::erase(first, last);
        sync();
        return it;
    }
    typename Base::iterator insert(typename Base::const_iterator pos, const T& x) {
        auto it = Base::insert(pos, x);
        sync();
        return it;
    }

  private:
    int64_t sync() {
        count = (int64_t)Base::size();
        return count;
    }
};

}  // namespace v2
