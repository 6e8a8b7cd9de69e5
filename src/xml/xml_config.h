#pragma once

#include "xml/xml_options.h"

#include <QByteArray>
#include <QString>

// What the monitor uploads to an XML terminal as its configuration, and the
// form body every upload travels in.

// The values of one terminal that go into its configuration.
struct tTerminalConfig {
    QString name;
    int level = 1;
    bool isdn = false;
};

// Uploads of configurations are always enciphered, with this key whatever
// Critto says; the terminals have it built in.
inline const QString kConfigurationKey = QStringLiteral("quorkey");

// Upload kinds ("tipo").
namespace upload_kind {
inline const QByteArray kConfiguration = QByteArrayLiteral("1");
inline const QByteArray kProgram = QByteArrayLiteral("3");
inline const QByteArray kFile = QByteArrayLiteral("5");
} // namespace upload_kind

// The configuration document made from the options and the terminal's values,
// padded with blanks to a multiple of 8 bytes. Values are escaped for XML.
QByteArray BuiltConfiguration(const tXmlOptions& options, const tTerminalConfig& terminal);
// A configuration type file with the monitor's own values put in: addresses,
// mask, gateway, UDP and name dropped, cipher, system id, timeouts, events and
// level set; padded as above. A file that is no XML raises tMsgError.
QByteArray TransformedConfiguration(const QByteArray& typeFile, const tXmlOptions& options,
                                    const tTerminalConfig& terminal);

// The multipart form of an upload: password, kind, and the file under its
// remote name.
QByteArray FormUploadBody(const QByteArray& kind, const QString& remoteName, const QByteArray& content);
// The two headers an upload goes with: the remote name, and the content type
// naming the boundary.
QByteArray UploadNameHeader(const QString& remoteName);
QByteArray UploadContentType();
