#pragma once

#include "config/messages.h"
#include "config/options.h"
#include "kinds/kind_table.h"
#include "model/net.h"
#include "model/structure_loader.h"
#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <gmock/gmock.h>

// A fresh installation: delivered catalogue, the default model lists, the
// default kind table and a scripted operator.
class StructureFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.installDelivered(QStringLiteral("Quorvin.Msg"));
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitModelLists();
        SetModelKeywords({});
        // A new installation's file; a test that reads one from Windows changes it.
        StructureFileFormat() = {};
    }

    void TearDown() override { FreeNetRoot(); }

    // The structure held by the text, each line ended by CR LF.
    static QStringList Lines(const QString& text)
    {
        QStringList lines = text.split(u'\n');
        if (lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    static tStructureRead Read(const QString& text) { return ReadStructureLines(Lines(text)); }

    // The code of the text's error; -1 when it reads.
    static int ErrorCode(const QString& text)
    {
        const tStructureRead read = Read(text);
        return read.Ok() ? -1 : read.error.code;
    }

    static QByteArray Written(tNet& root)
    {
        QString text;
        QTextStream stream(&text);
        root.SaveTree(stream, 0);
        stream.flush();
        return text.toUtf8();
    }

    static QString CorpusFolder() { return QStringLiteral(QUORVIN_SOURCE_DIR "/tests/structure/corpus/"); }

    static QByteArray CorpusFile(const QString& name)
    {
        QFile file(CorpusFolder() + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
};
