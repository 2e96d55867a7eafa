#pragma once
// SHA-256 over bytes handed in pieces, through OpenSSL's digest, which uses
// the processor's SHA instructions where there are some: several times
// faster than a portable one, and a document is fingerprinted as it is
// stored, so its cost is the store's.

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace zelvar {

class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(QByteArrayView bytes);
    // Lower-case hex of the digest, empty when the digest failed (out of
    // memory); the object is then spent.
    QByteArray hexResult();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvar
