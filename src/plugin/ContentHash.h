// The SHA-256 of a sample file's content, fed chunk by chunk as the file is read and written as 64
// lower-case hexadecimal digits: the identity a patch saves for each sample. Any thread; one
// instance per hash.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st; // OpenSSL's digest context

namespace kelto::morva
{

class ContentHash
{
public:
    ContentHash();
    ~ContentHash();
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;

    void add(const void* data, std::size_t size);
    // The digest of everything added; adds nothing more afterwards.
    std::string hex();

private:
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

} // namespace kelto::morva
