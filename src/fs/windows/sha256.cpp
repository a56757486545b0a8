// SHA-256 through CNG's BCrypt functions.

#include "platform.h"
#include "win32.h"

#include <bcrypt.h>

namespace kestrim::platform {

namespace {

// Drops the status: every CNG failure passed here reads as the same I/O error.
std::error_code failed(NTSTATUS)
{
    return std::make_error_code(std::errc::io_error);
}

// The provider, opened once for the process and shared by every hash.
BCRYPT_ALG_HANDLE provider()
{
    // Initialized once even when threads race here. A failed open is kept as null too, so each
    // later `start` answers not_supported.
    static const BCRYPT_ALG_HANDLE opened = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(
                ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            return BCRYPT_ALG_HANDLE(nullptr);
        return handle;
    }();
    return opened;
}

} // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State()
    {
        if (hash)
            ::BCryptDestroyHash(hash);
    }
};

Sha256::Sha256()
    : state_(std::make_unique<State>())
{
}

// Defaulted here because `unique_ptr` needs the complete `State` to delete it.
Sha256::~Sha256() = default;

std::error_code Sha256::start()
{
    // Lets one object hash again, dropping an unfinished hash. The null keeps the destructor from
    // destroying the old handle twice if creation fails.
    if (state_->hash) {
        ::BCryptDestroyHash(state_->hash);
        state_->hash = nullptr;
    }
    const BCRYPT_ALG_HANDLE algorithm = provider();
    if (!algorithm)
        return std::make_error_code(std::errc::not_supported);
    const NTSTATUS status = ::BCryptCreateHash(algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0);
    return BCRYPT_SUCCESS(status) ? std::error_code() : failed(status);
}

std::error_code Sha256::add(const char* data, std::size_t size)
{
    // BCryptHashData takes at most 4 GiB a call.
    while (size > 0) {
        // The length is a 32-bit ULONG, so 2.5 GiB goes in as 1, 1 and 0.5 GiB.
        const ULONG piece = ULONG(std::min<std::size_t>(size, 1u << 30));
        const NTSTATUS status = ::BCryptHashData(
            state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), piece, 0);
        if (!BCRYPT_SUCCESS(status))
            return failed(status);
        data += piece;
        size -= piece;
    }
    return {};
}

std::error_code Sha256::finish(Sha256Digest& digest)
{
    // CNG wants the buffer to be exactly the digest's length, 32 bytes for SHA-256. The finished
    // hash takes no more data; `start` must come before the next `add`.
    const NTSTATUS status =
        ::BCryptFinishHash(state_->hash, digest.data(), ULONG(digest.size()), 0);
    return BCRYPT_SUCCESS(status) ? std::error_code() : failed(status);
}

} // namespace kestrim::platform
