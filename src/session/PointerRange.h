// CPointerRange: a read-only view of a list of unique_ptr that yields the plain pointers, so that
// callers walk (and count) what an object owns without being able to take it over.
#pragma once

#include <cstddef>
#include <iterator>

template <class Container>
class CPointerRange {
public:
    using Element = typename Container::value_type::element_type;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Element*;
        using difference_type = std::ptrdiff_t;
        using pointer = Element* const*;
        using reference = Element*;

        Iterator() = default;
        explicit Iterator(typename Container::const_iterator at) : m_at(at) {}
        Element* operator*() const { return m_at->get(); }
        Iterator& operator++() {
            ++m_at;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++m_at;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }

    private:
        typename Container::const_iterator m_at{};
    };

    explicit CPointerRange(const Container& container) : m_container(&container) {}
    Iterator begin() const { return Iterator(m_container->begin()); }
    Iterator end() const { return Iterator(m_container->end()); }
    bool empty() const { return m_container->empty(); }
    size_t size() const { return m_container->size(); }
    // The first and the last pointer; the list must not be empty.
    Element* front() const { return m_container->front().get(); }
    Element* back() const { return m_container->back().get(); }

private:
    const Container* m_container;
};
