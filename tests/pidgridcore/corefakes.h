#pragma once

#include "pidgridcore.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

// Thrown where the program would end at once, so that a test can see how it ended.
struct ProgramEnded
{
    pidgrid::ExitStatus status;
};

// Answers the program's questions from queues and records what it showed. Base is Prompts or
// one of its extensions.
template <class Base> class FakePromptsOf : public Base
{
public:
    void ShowMessage(const QString &text) override
    {
        messages.append(text);
        whileOpen("message");
    }
    QString InputBox(const QString &caption, const QString &prompt,
                     const QString &defaultText) override
    {
        inputBoxes.append(caption + '|' + prompt + '|' + defaultText);
        whileOpen("input");
        if (inputAnswers.empty())
            return defaultText;
        const QString answer = inputAnswers.front();
        inputAnswers.pop_front();
        return answer.isNull() ? defaultText : answer;
    }
    pidgrid::FailedSaveChoice AskAfterFailedSave(const QString &reason, bool closing) override
    {
        failedSaves.append(reason + (closing ? "|closing" : ""));
        whileOpen("failed save");
        if (failedSaveAnswers.empty())
            return pidgrid::FailedSaveChoice::Cancel;
        const pidgrid::FailedSaveChoice answer = failedSaveAnswers.front();
        failedSaveAnswers.pop_front();
        return answer;
    }
    [[noreturn]] void EndProgram(pidgrid::ExitStatus status) override
    {
        throw ProgramEnded{status};
    }

    QStringList messages;
    QStringList inputBoxes;
    // A null QString stands for Cancel, an empty one for a cleared box.
    std::deque<QString> inputAnswers;
    // The reasons of the failed-save boxes, with "|closing" while the program closes; the
    // answers given, Cancel once they run out.
    QStringList failedSaves;
    std::deque<pidgrid::FailedSaveChoice> failedSaveAnswers;
    // Runs while a dialog of that kind ("message", "input", "colour", "font") is open, as the
    // event loop of a modal dialog runs other events.
    std::function<void(const QString &kind)> duringDialog;

protected:
    void whileOpen(const QString &kind)
    {
        if (duringDialog)
            duringDialog(kind);
    }
};

using FakePrompts = FakePromptsOf<pidgrid::Prompts>;

// A value window that only remembers what it was told.
class FakeWindow : public pidgrid::PidValueWindow
{
public:
    FakeWindow(QSize size, int *destroyed) : rect(QPoint(0, 0), size), destroyed_(destroyed) {}
    ~FakeWindow() override { ++*destroyed_; }
    QRect frameRect() const override { return rect; }
    void moveTo(int left, int top) override { rect.moveTo(left, top); }
    void setTexts(const QByteArray &c, const QByteArray &t, const QByteArray &v) override
    {
        caption = c;
        title = t;
        value = v;
    }
    void UpdateValue(const QByteArray &text) override
    {
        value = text;
        ++updates;
    }
    bool isShown() const override { return shown; }
    void setShown(bool on) override { shown = on; }
    void setCheckEnabled(bool on) override { checkEnabled = on; }
    void setStale(bool on) override { stale = on; }
    void Setup(const QByteArray &Title, const QByteArray &Value, int Top, int Left,
               pidgrid::MessageTarget *MainHandle, double Threshold, pidgrid::Colour GoodColor,
               pidgrid::Colour BadColor, bool CheckEnabled, int FontSize, pidgrid::Colour FontColor,
               const QString &FontName, int Width, int Height) override
    {
        setTexts(Title, Title, Value);
        mainHandle = MainHandle;
        threshold = Threshold;
        goodColor = GoodColor;
        badColor = BadColor;
        checkEnabled = CheckEnabled;
        fontSize = FontSize;
        fontColor = FontColor;
        fontName = FontName;
        rect = QRect(Left >= 0 ? Left : rect.left(), Top >= 0 ? Top : rect.top(),
                     Width >= 0 ? Width : rect.width(), Height >= 0 ? Height : rect.height());
        ++setups;
    }
    pidgrid::PidWindowLook look() const override
    {
        return {threshold, goodColor, badColor, checkEnabled, fontColor, fontSize, fontName};
    }

    QRect rect;
    QByteArray caption, title, value;
    int updates = 0;
    bool shown = false;
    bool checkEnabled = false;
    bool stale = false;
    // What Setup gave, or the look of a new window.
    int setups = 0;
    pidgrid::MessageTarget *mainHandle = nullptr;
    double threshold = 0.0;
    pidgrid::Colour goodColor = 0;
    pidgrid::Colour badColor = 0;
    int fontSize = 15;
    pidgrid::Colour fontColor = 0;
    QString fontName = QStringLiteral("Tahoma");

private:
    int *destroyed_;
};

class FakeFrame : public pidgrid::MainFrame
{
public:
    std::unique_ptr<pidgrid::PidValueWindow> CreatePidWindow() override
    {
        if (onCreateWindow)
            onCreateWindow();
        auto window = std::make_unique<FakeWindow>(windowSize, &destroyedWindows);
        windows.append(window.get());
        return window;
    }
    QSize screenSize() const override { return screen; }
    // A desktop of one screen, at 96 dots per inch.
    pidgrid::ScreenBounds screenBounds() const override
    {
        return {
            QRect(QPoint(0, 0), screen), screen.height() * 72 / 96, {QRect(QPoint(0, 0), screen)}};
    }

    // Windows of the last INIT, in slot order.
    QList<FakeWindow *> windows;
    int destroyedWindows = 0;
    QSize windowSize{174, 150};
    QSize screen{1280, 1024};
    // Runs as each window is created, in the middle of an INIT.
    std::function<void()> onCreateWindow;
};

// The core as the main window wires it: the status line, the debug log and the values of the
// windows, recorded.
struct CoreFixture
{
    FakeFrame frame;
    FakePrompts dialogs;
    pidgrid::PidGridCore core{frame, dialogs};
    QStringList statuses;
    QByteArrayList log;

    CoreFixture()
    {
        QObject::connect(&core, &pidgrid::PidGridCore::statusMessage,
                         [this](const QString &text) { statuses.append(text); });
        QObject::connect(&core, &pidgrid::PidGridCore::logged,
                         [this](const QByteArray &line) { log.append(line); });
        QObject::connect(&core, &pidgrid::PidGridCore::valuesRefreshed,
                         [this](const QList<int> &refreshed) {
                             for (int slot : refreshed)
                                 core.pids()[slot].Window->UpdateValue(core.pids()[slot].Value);
                         });
    }
    qint32 send(quint32 type, const QByteArray &text)
    {
        return core.WMCopyData(hostlink::HostPacket{type, text});
    }
    // Sends an INIT and forgets the windows of earlier ones.
    qint32 init(const QByteArray &text)
    {
        frame.windows.clear();
        return send(hostlink::ptInit, text);
    }
};

// "n;%P1%;"PID 1";1;%P2%;"PID 2";2;..." with Ids 1 to n, for the first `triples` (all by
// default) of them.
inline QByteArray numberedInit(int count, int triples = -1)
{
    QByteArray text = QByteArray::number(count) + ';';
    for (int k = 1; k <= (triples < 0 ? count : triples); ++k)
        text += "%P" + QByteArray::number(k) + "%;\"PID " + QByteArray::number(k) + "\";" +
                QByteArray::number(k) + ';';
    return text;
}

// A DATA packet for PIDs 1 to count of numberedInit: PID k has the value 10k, but PID
// changedId has `value`.
inline QByteArray numberedData(int count, int changedId = 0, int value = 0)
{
    QByteArray text;
    for (int k = 1; k <= count; ++k)
        text += "%P" + QByteArray::number(k) + "%," +
                QByteArray::number(k == changedId ? value : k * 10) + ';';
    return text;
}
