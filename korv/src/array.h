// A growable array of plain values whose capacity doubles as needed. The untyped work lives in
// dArrayBase; dArray<T> adds the element type. A "local" array uses storage that follows the
// dArrayBase record in the same object and cannot grow beyond it.
#ifndef KORV_SRC_ARRAY_H
#define KORV_SRC_ARRAY_H

#include <stddef.h>
#include <string.h>
#include <korv/memory.h>

class dArrayBase {
protected:
    int _size;   // elements in use
    int _anum;   // capacity in elements
    void *_data; // the elements; null while there is no storage

public:
    // The fields are set by constructor() or constructLocalArray(), not here.
    dArrayBase() {}

    void constructor()
    {
        _size = 0;
        _anum = 0;
        _data = NULL;
    }
    // Storage for anum elements right behind this record.
    void constructLocalArray(int anum)
    {
        _size = 0;
        _anum = anum;
        _data = (void *)(this + 1);
    }

    // False when the storage could not grow: the array is then as it was (storage, capacity, size
    // and elements). A negative size changes nothing and succeeds.
    bool _setSize(int newsize, int sizeofT);
    // Releases heap storage (not local storage); the fields keep their values.
    void _freeAll(int sizeofT);

    int size() const { return _size; }

    static void *operator new(size_t size) { return dAlloc(size); }
    static void operator delete(void *ptr, size_t size) { dFree(ptr, size); }

protected:
    bool isLocal() const { return _data == (const void *)(this + 1); }
};

// For plain copyable element types only: elements are moved as bytes.
template <class T> class dArray : public dArrayBase {
public:
    dArray() : dArrayBase() { constructor(); }
    ~dArray() { _freeAll(sizeof(T)); }
    // A copy would share the storage and free it twice.
    dArray(const dArray &) = delete;
    dArray &operator=(const dArray &) = delete;

    bool setSize(int newsize) { return _setSize(newsize, sizeof(T)); }

    // False, and the array unchanged, when the storage could not grow.
    bool push(const T &item)
    {
        // item may be one of our own elements, which growing the storage would move.
        const T copy = item;
        if (_size < _anum) {
            _size++;
        } else if (!_setSize(_size + 1, sizeof(T))) {
            return false;
        }
        ((T *)_data)[_size - 1] = copy;
        return true;
    }

    T &operator[](int i) const { return ((T *)_data)[i]; }

    void remove(int i)
    {
        if (i >= 0 && i < _size) {
            T *elements = (T *)_data;
            memmove(elements + i, elements + i + 1, (size_t)(_size - i - 1) * sizeof(T));
            _size--;
        }
    }

    T *data() const { return (T *)_data; }
};

#endif
