/*
 * Replaces the program's operator service in tests. ScriptedOperator records each message,
 * question, log line and window request in public fields that the test inspects, and answers both
 * kinds of question from the answers queue. ScopedScriptedOperator installs one when constructed
 * and puts the previous service back when destroyed, and tests reach the recorder through its
 * arrow operator.
 */
#pragma once

#include "platform/operator_service.h"

#include <QStringList>

#include <deque>
#include <memory>

class tElement;

// Operator service for tests: records what the operator would have seen and
// answers questions from a script (Cancel / No once the script is used up).
class ScriptedOperator : public OperatorService {
    Q_OBJECT
public:
    QStringList messages;
    QStringList questions;
    QStringList logLines;
    // Consumed front first, one per question; once the queue is empty every question gets false,
    // meaning Cancel or No.
    std::deque<bool> answers;
    std::vector<tElement*> refreshed;
    int rebuilds = 0;
    // -1 until ShowRecoverButton is called, then 1 for visible and 0 for hidden.
    int recoverVisible = -1;

    void ShowMessage(const QString& text) override { messages << text; }
    bool AskOkCancel(const QString& caption, const QString& text) override { return answer(caption, text); }
    bool AskYesNo(const QString& caption, const QString& text) override { return answer(caption, text); }
    void AppendLogLine(const QString& line) override { logLines << line; }
    bool IsInteractive() const override { return true; }
    // These three overrides record the call, then pass it on to the base service, so its own
    // handling still runs.
    void RefreshElement(tElement* element) override
    {
        refreshed.push_back(element);
        OperatorService::RefreshElement(element);
    }
    void RebuildTrees() override
    {
        ++rebuilds;
        OperatorService::RebuildTrees();
    }
    void ShowRecoverButton(bool visible) override
    {
        recoverVisible = visible ? 1 : 0;
        OperatorService::ShowRecoverButton(visible);
    }

private:
    bool answer(const QString& caption, const QString& text)
    {
        // Questions are stored as "caption: text", in the order asked, whether or not an answer
        // was scripted.
        questions << caption + QStringLiteral(": ") + text;
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Installs a scripted operator for the life of a test and restores the old one.
class ScopedScriptedOperator {
public:
    ScopedScriptedOperator()
    {
        auto op = std::make_unique<ScriptedOperator>();
        fOperator = op.get();
        // InstallOperator hands back the service it replaces. That service is kept to be
        // reinstalled when the scope ends, while fOperator points at the scripted one the
        // installation now owns.
        fPrevious = InstallOperator(std::move(op));
    }
    ~ScopedScriptedOperator() { InstallOperator(std::move(fPrevious)); }
    ScopedScriptedOperator(const ScopedScriptedOperator&) = delete;
    ScopedScriptedOperator& operator=(const ScopedScriptedOperator&) = delete;

    ScriptedOperator* operator->() const { return fOperator; }
    ScriptedOperator& get() const { return *fOperator; }

private:
    ScriptedOperator* fOperator = nullptr;
    std::unique_ptr<OperatorService> fPrevious;
};
