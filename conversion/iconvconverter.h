#pragma once

// A conversion descriptor of glibc's iconv, owned by an object: closed on every path.

#include <cstddef>
#include <iconv.h>

// Converts from the character set `from` to `to`; isValid() is false when iconv does not know
// one of them.
class IconvConverter
{
public:
    IconvConverter(const char* to, const char* from)
        : cd_(iconv_open(to, from))
    {
    }
    ~IconvConverter()
    {
        if (isValid())
            iconv_close(cd_);
    }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    bool isValid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // iconv(3); sets errno and returns (size_t)-1 on failure.
    size_t convert(const char** in, size_t* inLeft, char** out, size_t* outLeft)
    {
        return iconv(cd_, const_cast<char**>(in), inLeft, out, outLeft);
    }
    // Back to the initial shift state, writing the sequence that returns there if any.
    void reset(char** out = nullptr, size_t* outLeft = nullptr)
    {
        iconv(cd_, nullptr, nullptr, out, outLeft);
    }

private:
    iconv_t cd_;
};
