#pragma once

#include "card_model.h"
#include "quorvin/card_port.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace cardsim_test {

using lk8800sim::Bytes;

struct CloseCard {
    void operator()(QuorvinCardPort* card) const { QuorvinCardClose(card); }
};
using CardHandle = std::unique_ptr<QuorvinCardPort, CloseCard>;

inline CardHandle OpenCard(const QByteArray& setup)
{
    char error[QUORVIN_CARD_ERROR_SIZE];
    CardHandle card(QuorvinCardOpen(setup.constData(), error, sizeof error));
    EXPECT_TRUE(card) << error;
    return card;
}

inline QJsonObject Report(QuorvinCardPort* card)
{
    QByteArray text(int(QuorvinCardSimReport(card, nullptr, 0)) + 1, '\0');
    QuorvinCardSimReport(card, text.data(), uint32_t(text.size()));
    return QJsonDocument::fromJson(text.chopped(1)).object();
}

struct Reply {
    int length = -1;  // the length byte, -1 when none came
    QByteArray bytes;
};

// The monitor's half of the exchange. Where the monitor gives up after a
// time, this gives up after a number of status reads, so nothing waits.
class MonitorSide {
public:
    explicit MonitorSide(QuorvinCardPort* card, int cardNo = 0)
        : fCard(card), fData(QUORVIN_CARD_DATA_PORT(cardNo)), fStatus(QUORVIN_CARD_STATUS_PORT(cardNo))
    {
    }

    // Each byte once the card takes bytes; false when it stopped taking them.
    bool Send(const QByteArray& bytes, int statusReads = 200)
    {
        for (char byte : bytes) {
            while (QuorvinCardRead(fCard, fStatus) & QUORVIN_CARD_STATUS_BUSY) {
                if (--statusReads < 0)
                    return false;
            }
            EXPECT_EQ(QuorvinCardWrite(fCard, fData, quint8(byte)), 0);
        }
        return true;
    }

    // The length byte, then bytes until that many came or the reads ran out.
    Reply Receive(int statusReads = 200)
    {
        Reply reply;
        while (statusReads-- > 0 && (reply.length < 0 || reply.bytes.size() < reply.length)) {
            if (QuorvinCardRead(fCard, fStatus) & QUORVIN_CARD_STATUS_EMPTY)
                continue;
            const int byte = QuorvinCardRead(fCard, fData);
            if (reply.length < 0)
                reply.length = byte;
            else
                reply.bytes += char(byte);
        }
        return reply;
    }

    QByteArray Exchange(const QByteArray& request)
    {
        EXPECT_TRUE(Send(request));
        return Receive().bytes;
    }

    int Status() { return QuorvinCardRead(fCard, fStatus); }

    // Reads whatever is waiting; how many bytes that was.
    int Drain(int statusReads = 200)
    {
        int count = 0;
        while (statusReads-- > 0) {
            if ((Status() & QUORVIN_CARD_STATUS_EMPTY) == 0) {
                QuorvinCardRead(fCard, fData);
                ++count;
            }
        }
        return count;
    }

private:
    QuorvinCardPort* fCard;
    quint16 fData;
    quint16 fStatus;
};

} // namespace cardsim_test
