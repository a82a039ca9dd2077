#pragma once
// An ODBC handle owned by one object: freed once, by its owner, and never
// copied. Moving it hands the ownership over.
#include <sql.h>

#include <utility>

namespace dbgen::odbc {

class Handle {
public:
    explicit Handle(SQLSMALLINT type) : type_(type) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : type_(other.type_), h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            type_ = other.type_;
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE get() const noexcept { return h_; }
    SQLSMALLINT type() const noexcept { return type_; }
    explicit operator bool() const noexcept { return h_ != nullptr; }
    // Where SQLAllocHandle writes the new handle; whatever was held is freed first.
    SQLHANDLE* receive() noexcept {
        reset();
        return &h_;
    }
    void reset() noexcept {
        if (h_ != nullptr) SQLFreeHandle(type_, std::exchange(h_, nullptr));
    }

private:
    SQLSMALLINT type_;
    SQLHANDLE h_ = nullptr;
};

}  // namespace dbgen::odbc
