/*
 * Wraps an OpenSSL digest context that is fed in pieces and can be read at any point.
 */
#include "util/Sha256.h"

#include <openssl/evp.h>

namespace zelvar {

struct Sha256::Private {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = false;
    ~Private() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : d(std::make_unique<Private>())
{
    d->ok = d->ctx && EVP_DigestInit_ex(d->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::addData(QByteArrayView bytes)
{
    // Once a step fails, ok stays false and later data is skipped.
    d->ok = d->ok && EVP_DigestUpdate(d->ctx, bytes.data(), size_t(bytes.size())) == 1;
}

QByteArray Sha256::result() const
{
    // Finalising ends a context, so it is done on a copy that the unique_ptr frees on every
    // return.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> end(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!d->ok || !end || EVP_MD_CTX_copy_ex(end.get(), d->ctx) != 1 || EVP_DigestFinal_ex(end.get(), md, &n) != 1
        || n != 32)
        return {};
    return QByteArray(reinterpret_cast<const char *>(md), int(n));
}

} // namespace zelvar
