// OpenSSL's digest, which uses the processor's SHA instructions where it has them.
#include "plugin/ContentHash.h"

#include <openssl/evp.h>

#include <array>
#include <new>

namespace kelto::morva
{

ContentHash::ContentHash() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free)
{
    // The null test must come first, as the context is used by the initialisation. Any OpenSSL
    // failure in this class surfaces as std::bad_alloc.
    if (context_ == nullptr || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

ContentHash::~ContentHash() = default;

void ContentHash::add(const void* data, std::size_t size)
{
    // An empty chunk leaves the digest unchanged and its pointer is not passed on.
    if (size > 0 && EVP_DigestUpdate(context_.get(), data, size) != 1)
        throw std::bad_alloc();
}

std::string ContentHash::hex()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> raw {};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), raw.data(), &length) != 1 || length != 32)
        throw std::bad_alloc();
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i)
    {
        // High half first: the byte 0xaf becomes "af".
        text += digits[raw[i] >> 4];
        text += digits[raw[i] & 15];
    }
    return text;
}

} // namespace kelto::morva
