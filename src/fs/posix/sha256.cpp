// SHA-256 through OpenSSL's libcrypto.

#include "platform.h"

#include <openssl/evp.h>

namespace kestrim::platform {

namespace {

std::error_code failed()
{
    return std::make_error_code(std::errc::io_error);
}

} // namespace

struct Sha256::State {
    // Null when memory runs out, which start reports; EVP_MD_CTX_free accepts null.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : state_(std::make_unique<State>())
{
}

Sha256::~Sha256() = default;

// Must succeed before add or finish, which use the context unchecked. Calling it again drops what
// was added and begins a new digest.
std::error_code Sha256::start()
{
    if (!state_->context)
        return std::make_error_code(std::errc::not_enough_memory);
    return EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1 ? std::error_code()
                                                                          : failed();
}

std::error_code Sha256::add(const char* data, std::size_t size)
{
    return EVP_DigestUpdate(state_->context, data, size) == 1 ? std::error_code() : failed();
}

// After this the context takes no more data until start is called again. A length other than the
// digest's own counts as a failure.
std::error_code Sha256::finish(Sha256Digest& digest)
{
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1
        || length != digest.size())
        return failed();
    return {};
}

} // namespace kestrim::platform
