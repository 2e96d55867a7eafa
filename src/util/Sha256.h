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
    // The digest of the bytes so far (taken from a copy: more may be added
    // after), empty when the digest failed (out of memory), which no other
    // digest equals.
    QByteArray result() const;
    // The same in lower-case hex.
    QByteArray hexResult() const { return result().toHex(); }

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvar
