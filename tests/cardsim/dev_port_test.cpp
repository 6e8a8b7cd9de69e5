/*
 * Checks the DevPort wrapper for port access through a file. A failed open reports errno and a
 * text made of the path and strerror. An open port reads and writes single bytes at the offset
 * equal to the port number.
 */
#include "dev_port.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(DevPort, RefusedWithTheSystemsReason)
{
    const auto opened = lk8800::DevPort::Open("/nonexistent/port");
    EXPECT_FALSE(opened.port);
    EXPECT_EQ(opened.error, ENOENT);
    EXPECT_EQ(opened.reason, std::string("/nonexistent/port: ") + std::strerror(ENOENT));
}

// A plain file stands in for /dev/port: its byte at offset N is port N.
TEST(DevPort, ReadsAndWritesTheByteAtThePortsOffset)
{
    QTemporaryDir folder;
    QFile file(folder.filePath("port"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(0x340, '\0'));
    file.close();

    const auto opened = lk8800::DevPort::Open(file.fileName().toLocal8Bit().constData());
    ASSERT_TRUE(opened.port) << opened.reason;
    EXPECT_EQ(opened.port->Write(0x332, 0xA5), 0);
    EXPECT_EQ(opened.port->Read(0x332), 0xA5);
    EXPECT_EQ(opened.port->Read(0x333), 0);
    // The file holds only 0x340 bytes, so port 0x400 lies past its end and reads as -EIO.
    EXPECT_EQ(opened.port->Read(0x400), -EIO) << "nothing there";
}
