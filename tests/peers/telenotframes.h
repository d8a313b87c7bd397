#pragma once

#include <QByteArray>
#include <QList>

#include <initializer_list>

// The frames of a Telenot complex 400 panel, built as the panel sends them,
// for the test peers and tests: FT1.2 variable-length frames with the state
// telegram (block type 24) whose status bits are active-low.
namespace telenotframes {

constexpr char kStart = 0x68;
constexpr char kEnde = 0x16;
constexpr int kStatusBytes = 131;

inline QByteArray frame(const QByteArray& userData)
{
    unsigned sum = 0;
    for (const char c : userData)
        sum += static_cast<unsigned char>(c);
    QByteArray f;
    f += kStart;
    f += static_cast<char>(userData.size());
    f += static_cast<char>(userData.size());
    f += kStart;
    f += userData;
    f += static_cast<char>(sum & 0xFF);
    f += kEnde;
    return f;
}

inline QByteArray leerlauf() { return QByteArray::fromHex("6802026840024216"); }
inline QByteArray quittung() { return QByteArray::fromHex("6802026800020216"); }

// `count` status bytes at rest (FF), with the points at the given addresses active (their bit 0).
inline QByteArray statusBytes(std::initializer_list<int> aktiv = {}, int count = kStatusBytes)
{
    QByteArray bytes(count, char(0xFF));
    for (const int punkt : aktiv)
        if (punkt / 8 < count)
            bytes[punkt / 8] = static_cast<char>(static_cast<unsigned char>(bytes[punkt / 8]) & ~(1u << (punkt % 8)));
    return bytes;
}

struct Zustand {
    QByteArray status = statusBytes();
    char bereich = 0x00;
    char adresse = 0x00;
    char zusatz = 0x00;
    char erweiterung = 0x01;
    int n = -1;  // the block-length byte; -1: 4 + the status bytes, as real panels count
    char steuer = 0x73;
    QByteArray nachBlock;  // bytes after the block inside the user data
};

// 68 L L 68, control, address 02, N, 24, the four address bytes, the status bytes, checksum, 16.
inline QByteArray zustand(const Zustand& z)
{
    QByteArray block;
    block += z.bereich;
    block += z.adresse;
    block += z.zusatz;
    block += z.erweiterung;
    block += z.status;
    QByteArray user;
    user += z.steuer;
    user += char(0x02);
    user += static_cast<char>(z.n >= 0 ? z.n : block.size());
    user += char(0x24);
    user += block;
    user += z.nachBlock;
    return frame(user);
}

inline QByteArray zustand(std::initializer_list<int> aktiv)
{
    Zustand z;
    z.status = statusBytes(aktiv);
    return zustand(z);
}

// The state telegram captured from a live panel: inputs, extension 01, 46
// status bytes, then the panel's ident record; active points 0081, 00B2, 0101.
inline QByteArray echterZustand()
{
    return QByteArray::fromHex("683e3e687302322400000001fffffffffffffffffffffffffffffffffdfffffffffffbffffffffff"
                               "fffffffffdffffffffffffffffffffffffff0656999999ffffffba16");
}

}  // namespace telenotframes
