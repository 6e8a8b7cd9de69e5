/*
 * Builds a fixed three-device XML installation as the global net root for tests and frees it on
 * destruction. It also lets gtest print QString values as quoted text. The raw device pointers
 * stay valid only while the installation lives.
 */
#pragma once

#include "kinds/kind_table.h"
#include "model/net.h"
#include "xml/xml_term.h"
#include "xml/xterm.h"

#include <memory>
#include <ostream>

// Without this overload gtest would print a QString in a failure message as raw object bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// An installation of three XML devices under the root:
//   10 HTTP-SINGLE "GATE" at 127.0.0.10
//   20 HTTP-MULTI  "HALL" at 127.0.0.20 with heads 21 (address 0) and 22 (address 1)
//   30 HTTP-CONV   "CONV" at 127.0.0.30 with terminals 7 (address 1) and 32 (address 2)
struct XmlInstallation {
    tXmlTerm* gate = nullptr;
    tXmlTerm* hall = nullptr;
    tXmlTerm* conv = nullptr;

    // The address is the loopback address ending in the id, so tests can tell from a call's
    // address which device it went to.
    static tXmlTerm* AddDevice(tElement* root, int32_t id, const char* name, int kind)
    {
        auto device = std::make_unique<tXmlTerm>(root, id, QStringLiteral("Device %1").arg(id),
                                                 QStringLiteral("XMLTERM"));
        device->fName = QString::fromLatin1(name);
        device->fIpAddress = QStringLiteral("127.0.0.%1").arg(id);
        device->SetXmlKind(static_cast<uint8_t>(kind));
        tXmlTerm* raw = device.get();
        root->AddChild(std::move(device));
        return raw;
    }

    // The kind name decides the element's class, so T must match it; the static_cast does not
    // check.
    template <class T>
    static T* AddChild(tElement* parent, int32_t id, int address, const char* kind)
    {
        auto child = CreateElementOfKind(QString::fromLatin1(kind), parent, id, QStringLiteral("Child %1").arg(id));
        auto* raw = static_cast<T*>(child.get());
        raw->fAddress = address;
        parent->AddChild(std::move(child));
        return raw;
    }

    XmlInstallation()
    {
        auto root = std::make_unique<tNet>(nullptr, 0, QStringLiteral("Plant"));
        gate = AddDevice(root.get(), 10, "GATE", xml_kind::kSingle);
        hall = AddDevice(root.get(), 20, "HALL", xml_kind::kMulti);
        AddChild<tXTerm>(hall, 21, 0, "XTERM");
        AddChild<tXTerm>(hall, 22, 1, "XTERM");
        conv = AddDevice(root.get(), 30, "CONV", xml_kind::kConv);
        AddChild<tTerminal>(conv, 7, 1, "GENERIC");
        AddChild<tTerminal>(conv, 32, 2, "GENERIC");
        // Ownership of the tree passes to the global net root, which the destructor frees; copying
        // is deleted so it is freed only once.
        SetNetRoot(std::move(root));
    }
    ~XmlInstallation() { FreeNetRoot(); }
    XmlInstallation(const XmlInstallation&) = delete;
    XmlInstallation& operator=(const XmlInstallation&) = delete;
};
