/*
 * Checks three things: the configuration XML built from the XML options and device values, the
 * rewrite of an existing type file with those values, and the multipart form that carries uploads.
 * Options() gives fixed addresses, system id, service port and key, with Critto as the only
 * choice.
 */
#include "config/messages.h"
#include "xml/xml_config.h"
#include "xml/xml_lookup.h"

#include <gtest/gtest.h>

namespace {

tXmlOptions Options(bool critto)
{
    tXmlOptions o;
    o.indirizzoPrimario = QStringLiteral("10.0.0.1");
    o.indirizzoSecondario = QStringLiteral("10.0.0.2");
    o.SystemId = QStringLiteral("PLANT7");
    o.Servizio = QStringLiteral("8080");
    o.Critto = critto;
    o.Chiave = QStringLiteral("s3cret");
    return o;
}

// The plain build carries unmap and a third timeout of 800. With Critto it carries the key in map
// instead, and with the last device value false the third timeout is 300. The padding is spaces up
// to a multiple of eight bytes.
TEST(XmlConfiguration, BuiltDocumentIsTheFixedTextPaddedToEightBytes)
{
    const QByteArray expected =
        "<?xml version=\"1.0\"?>\r\n<config>\r\n<parms>\r\n<sysid>PLANT7</sysid>\r\n<unmap></unmap>\r\n"
        "<name>GATE A</name>\r\n<timeout id=\"0\">120</timeout>\r\n<timeout id=\"1\">5</timeout>\r\n"
        "<timeout id=\"2\">800</timeout>\r\n</parms>\r\n<events>\r\n"
        "<event id=\"0\" type=\"0\">10.0.0.1:8080/timbra</event>\r\n"
        "<event id=\"0\" type=\"1\">10.0.0.2:8080/timbra</event>\r\n<actlevel>42</actlevel>\r\n</events>\r\n"
        "</config>\r\n";
    const QByteArray built = BuiltConfiguration(Options(false), {QStringLiteral("GATE A"), 42, true});
    ASSERT_EQ(built.size() % 8, 0);
    EXPECT_EQ(built.left(expected.size()), expected);
    EXPECT_EQ(built.mid(expected.size()), QByteArray(built.size() - expected.size(), ' '));

    const QByteArray ciphered = BuiltConfiguration(Options(true), {QStringLiteral("GATE A"), 42, false});
    EXPECT_TRUE(ciphered.contains("\r\n<map>s3cret</map>\r\n"));
    EXPECT_TRUE(ciphered.contains("<timeout id=\"2\">300</timeout>")) << "Timer3 without ISDN";
}

// The key is escaped in the document text, and parsing gives it back unchanged.
TEST(XmlConfiguration, ValuesThatAreMarkupAreEscaped)
{
    tXmlOptions o = Options(true);
    o.Chiave = QStringLiteral("a<b&c");
    const QByteArray built = BuiltConfiguration(o, {QStringLiteral("G"), 1, false});
    EXPECT_TRUE(built.contains("<map>a&lt;b&amp;c</map>"));
    EXPECT_EQ(GetText(ParseXml(built), "config/parms/map"), "a<b&c");
}

// Network settings, name and the old key are removed, and unmap is added since Critto is off.
// Settings the monitor does not set stay as they are, while sysid, timeouts, events and actlevel
// take the monitor's values. Text that does not parse throws tMsgError.
TEST(XmlConfiguration, TypeFileGetsTheMonitorsValues)
{
    const QByteArray typeFile = R"(<?xml version="1.0"?>
<config><parms><ip>1.2.3.4</ip><mask>255.0.0.0</mask><gw>1.1.1.1</gw><udp>666</udp><name>OLD</name>
<map>oldkey</map><sysid>OLD</sysid><timeout id="0">1</timeout><timeout id="2">2</timeout><beep>1</beep></parms>
<events><event id="0" type="0">old</event><actlevel>3</actlevel></events></config>)";
    const QDomDocument result =
        ParseXml(TransformedConfiguration(typeFile, Options(false), {QStringLiteral("GATE"), 9, false}));
    for (const char* gone : {"ip", "mask", "gw", "udp", "name", "map"})
        EXPECT_TRUE(FindNode(result, QStringLiteral("config/parms/") + gone).isNull()) << gone;
    EXPECT_FALSE(FindNode(result, "config/parms/unmap").isNull());
    EXPECT_EQ(GetText(result, "config/parms/beep"), "1") << "what the monitor does not set stays";
    EXPECT_EQ(GetText(result, "config/parms/sysid"), "PLANT7");
    EXPECT_EQ(GetText(result, "config/parms/timeout", MakeTerm("id", "0").get()), "120");
    EXPECT_EQ(GetText(result, "config/parms/timeout", MakeTerm("id", "2").get()), "300");
    EXPECT_EQ(GetText(result, "config/events/event", MakeTerm("type", "0").get()), "10.0.0.1:8080/timbra");
    EXPECT_EQ(GetText(result, "config/events/actlevel"), "9");
    // The missing timeout 1 and event of type 1 are made, without attributes.
    EXPECT_EQ(result.elementsByTagName("timeout").count(), 3);
    EXPECT_EQ(result.elementsByTagName("event").count(), 2);
    EXPECT_THROW(TransformedConfiguration("not xml", Options(false), {}), tMsgError);
}

// kFile is sent as tipo 5, and the file part ends with CRLF before the closing boundary. The name
// header puts a backslash before the file name, and the content type names the same boundary.
TEST(XmlConfiguration, UploadFormCarriesKindNameAndContentBetweenBoundaries)
{
    const QByteArray form = FormUploadBody(upload_kind::kFile, QStringLiteral("00.dat"), "row1\r\nrow2");
    EXPECT_EQ(form,
              "--XYZ-Quorvin002-XYZ\r\nContent-Disposition: form-data; name=\"pwd\"\r\n\r\ntarvis\r\n"
              "--XYZ-Quorvin002-XYZ\r\nContent-Disposition: form-data; name=\"tipo\"\r\n\r\n5\r\n"
              "--XYZ-Quorvin002-XYZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"00.dat\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\nrow1\r\nrow2\r\n--XYZ-Quorvin002-XYZ--\r\n");
    EXPECT_EQ(UploadNameHeader(QStringLiteral("00.dat")), "Nf: \\00.dat");
    EXPECT_EQ(UploadContentType(), "multipart/form-data; boundary=XYZ-Quorvin002-XYZ");
}

} // namespace
