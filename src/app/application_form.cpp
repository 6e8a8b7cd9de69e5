/*
 * Starts the monitor in one of two shapes, a console application with a headless operator or a
 * widget application with windows and forms, chosen from the environment before the application
 * object is built. After the message catalogue is loaded and the single-instance lock is taken, a
 * fixed list of start-up steps runs in order, stopping at the first that returns false or throws
 * tMsgError. The last of those steps builds the controller, the windows, the command channel and
 * the status page, runs the event loop and takes them down again. Once the lock is held, the
 * clean-up list runs in full whichever step stopped, and each clean-up step copes with whatever
 * was never made.
 */
#include "app/application_form.h"

#include "app/channel_commands.h"
#include "app/command_line.h"
#include "app/controller.h"
#include "app/headless_operator.h"
#include "app/log_form.h"
#include "app/operator_form.h"
#include "app/quorvin_form.h"
#include "app/reporting_application_form.h"
#include "app/service_status.h"
#include "app/status_display_library.h"
#include "config/files.h"
#include "config/messages.h"
#include "config/options.h"
#include "config/screen_width_form.h"
#include "delivery/clock_watch.h"
#include "delivery/data_library.h"
#include "delivery/delivery_counters.h"
#include "delivery/interface_library.h"
#include "editor/structure_dialogs_form.h"
#include "engine/file_manager.h"
#include "engine/lk8800_form.h"
#include "drivers/rv_slave_form.h"
#include "drivers/vanta_libraries.h"
#include "engine/timer_manager.h"
#include "kinds/kind_table.h"
#include "log/circular_log.h"
#include "log/event_log.h"
#include "log/view_log_form.h"
#include "model/net.h"
#include "model/structure_loader.h"
#include "model/structure_windows_form.h"
#include "platform/event_dispatcher.h"
#include "platform/operator_service.h"
#include "platform/program_folder.h"
#include "platform/single_instance.h"
#include "platform/test_clock.h"
#include "platform/termination_signals.h"
#include "remote/telephon_form.h"
#include "status/status_service.h"
#include "users/password_prompts_form.h"
#include "users/passwords.h"
#include "xml/http_library.h"
#include "xml/web_server.h"
#include "xml/xml_client.h"
#include "xml/xml_options.h"
#include "xml/xterm_form.h"

#include <QApplication>
#include <QCoreApplication>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A display is there unless told to run headless or the session has none.
bool runHeadless()
{
    // QUORVIN_HEADLESS=1 wins over everything else. A set QT_QPA_PLATFORM names a platform plugin,
    // so the run stays windowed even without a display; for example QT_QPA_PLATFORM=offscreen with
    // no DISPLAY gives false here.
    if (qEnvironmentVariable("QUORVIN_HEADLESS") == QLatin1String("1"))
        return true;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    // Headless only when neither an X11 nor a Wayland display is named.
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// One start-up step: false ends start-up and runs the clean-up list.
struct StartStep {
    const char* name;
    std::function<bool()> run;
};

// One clean-up step. The whole list runs once the instance is ours, whatever
// start-up step failed; each step copes with what was never made.
struct CleanStep {
    const char* name;
    std::function<void()> run;
};

} // namespace

int RunQuorvin(int argc, char** argv)
{
    // The choice is made before any application object exists, so the dispatcher preference below
    // comes before the console application is constructed.
    const bool headless = runHeadless();
    std::unique_ptr<QCoreApplication> app;
    if (headless) {
        platform::PreferPlainEventDispatcher();
        app = std::make_unique<ReportingApplication<QCoreApplication>>(argc, argv);
    } else {
        app = std::make_unique<ReportingApplication<QApplication>>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Quorvin"));
    platform::InstallTestClock();
    if (headless) {
        InstallOperator(std::make_unique<HeadlessOperator>());
    } else {
        // The windowed start-up step later static_casts Operator() to WindowedOperator, which
        // holds only because this branch installed one.
        InstallOperator(std::make_unique<WindowedOperator>());
        InstallStructureErrorForms();
        InstallPasswordForms();
        InstallCardForms();
        InstallDriverForms();
        InstallXmlWindows();
        InstallTelephonForms();
        InstallEditorForms();
    }

    // 1. The catalogue first, so that even the second-instance text is translated.
    InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));

    // 2. One monitor per installation; a second one ends at once, reading nothing.
    platform::SingleInstance instance;
    // The lock file lives in the program folder, so the rule is one monitor per installation. The
    // message goes through the operator installed above, and the clean-up list is never reached on
    // this path.
    if (!instance.Acquire(platform::InProgramFolder(QStringLiteral("Quorvin.lck")))) {
        ShowMsg("ApplicationAlreadyLoaded");
        return 1;
    }

    // From here on a termination signal ends the program through its normal
    // shutdown, however early it arrives.
    platform::TerminationSignals terminationSignals;
    // These owners live outside the step lambdas so that start-up steps can fill them through
    // by-reference captures and clean-up steps can see them. Each stays null if its step never
    // ran, which is why clean-up tests deliveryCounters before using it.
    std::unique_ptr<tController> controller;
    std::unique_ptr<tCommandChannel> channel;
    std::unique_ptr<tServiceStatus> service;
    std::unique_ptr<TQuorvinForm> mainWindow;
    std::unique_ptr<TLogForm> logWindow;
    std::unique_ptr<TViewLogForm> circularViewer;
    std::unique_ptr<tDeliveryCounters> deliveryCounters;
    std::unique_ptr<tClockWatch> clockWatch;
    std::unique_ptr<tStatusServer> statusPage;
    int exitCode = 0;

    // Order matters. "passwords" reads the options file name set up by "options"; "status display"
    // uses the net root loaded by "installation"; "timer manager" and "delivery counters" read
    // Options(). A step may rely only on the steps listed before it.
    const std::vector<StartStep> startUp = {
        {"options", [headless] {
             if (!headless)
                 TakeScreenWidthFromDisplay();
             InitModelLists();
             InstallKindTable();
             SetModelKeywords(Models6604());
             InitOptions();
             ReadOptions();
             return true;
         }},
        {"passwords", [] { return LoadPasswords(OptionsFileName()); }},
        {"data library", [] {
             LoadDataLibrary();
             return true;
         }},
        {"interface library", [] {
             if (!LoadInterfaceLibrary())
                 return false;
             // The log callback is installed only once the interface library has loaded, and the
             // clean-up list clears it before freeing that library.
             SetApplicationLog([](int32_t elementNo, const QString& text) { CallLog(elementNo, text); });
             return true;
         }},
        {"command line", [] { return ParseCommandLine(QCoreApplication::arguments().mid(1)); }},
        {"circular log", [] {
             if (!OpenCircularLog())
                 return false;
             LogOptionCorrections();
             return true;
         }},
        {"installation", [] { return LoadStructureAtStart(); }},
        {"file manager", [] {
             InstallFileQueue(std::make_unique<tFileMgr>());
             return true;
         }},
        {"status display", [] {
             // Only an outright failure ends start-up; any other load result lets the monitor go
             // on.
             if (LoadStatusLibrary() == StatusLibraryLoad::Failed)
                 return false;
             NetRoot()->ShowInStatusWindow();
             return true;
         }},
        {"driver libraries", [] { return LoadVantaLibraries(); }},
        {"web server", [] {
             ReadXmlOptions();
             return LoadHttpLibrary() && StartWebServer();
         }},
        {"timer manager", [] {
             CreateTimerManager(Options().NumTimers, Options().Resolution);
             return true;
         }},
        {"delivery counters", [&] {
             deliveryCounters = std::make_unique<tDeliveryCounters>(DeliveryCountersFileName());
             InstallDeliveryCounters(deliveryCounters.get());
             clockWatch = std::make_unique<tClockWatch>(tRecordLayout::FromOptions(), ClockOffsetLimitFromOptions());
             InstallClockWatch(clockWatch.get());
             return true;
         }},
        {"windows and message loop", [&] {
             controller = std::make_unique<tController>();
             // A termination signal takes the same path in both modes: a close request with true,
             // handled by the main window or by the headless handler below.
             QObject::connect(&terminationSignals, &platform::TerminationSignals::terminationRequested,
                              controller.get(), [&] { controller->RequestClose(true); });
             if (headless) {
                 // With no window to answer closeRequested, this handler asks CloseQuery. Only
                 // when CloseQuery agrees does it close the controller and quit the loop; a
                 // refusal leaves the loop running.
                 QObject::connect(controller.get(), &tController::closeRequested, controller.get(), [&](bool) {
                     if (controller->CloseQuery()) {
                         controller->Close();
                         QCoreApplication::quit();
                     }
                 });
                 controller->Create();
             } else {
                 mainWindow = std::make_unique<TQuorvinForm>(*controller);
                 logWindow = std::make_unique<TLogForm>();
                 circularViewer = std::make_unique<TViewLogForm>();
                 mainWindow->SetLogWindow(logWindow.get());
                 QObject::connect(static_cast<WindowedOperator*>(&Operator()), &WindowedOperator::logLineAppended,
                                  logWindow.get(), &TLogForm::AppendLogLine);
                 mainWindow->show();
             }
             channel = std::make_unique<tCommandChannel>(*controller);
             // The lambda reads the controller through a reference, so each call reports the
             // current state. That is why the status page must be reset before the controller.
             statusPage = StartStatusPage([&] { return AcquisitionStateName(controller->State()); });
             service = std::make_unique<tServiceStatus>(*controller);
             service->StartupDone();
             // exec blocks until quit() is called. Its code becomes the exit code unless the
             // controller reports its result unwritten, which forces 1.
             exitCode = QCoreApplication::exec();
             if (controller->ResultNotWritten())
                 exitCode = 1;
             // Tree items of the log window point at elements: gone before the tree.
             circularViewer.reset();
             logWindow.reset();
             // The status page, the service status, the command channel and the main window all
             // hold the controller, so each is reset before it.
             statusPage.reset();
             service.reset();
             channel.reset();
             mainWindow.reset();
             controller.reset();
             // The timer manager is freed inside this step, after everything that might still use
             // it during the loop.
             FreeTimerManager();
             return true;
         }},
    };

    // Always run in full once the instance is ours, whatever step failed.
    const std::vector<CleanStep> cleanUp = {
        {"web server", [] {
             StopXmlClient();
             StopWebServer();
             FreeHttpLibrary();
         }},
        {"driver libraries", [] { UnloadVantaLibraries(); }},
        {"status display", [] { FreeStatusLibrary(); }},
        {"file manager", [] { InstallFileQueue(nullptr); }},
        {"installation", [] { FreeNetRoot(); }},
        {"delivery counters", [&] {
             // The global hooks are cleared before saving, so nothing reaches the counters or the
             // clock watch through them. The objects themselves are released when RunQuorvin
             // returns.
             InstallDeliveryCounters(nullptr);
             InstallClockWatch(nullptr);
             if (deliveryCounters)
                 deliveryCounters->Save();
         }},
        {"catalogue", [] { DoneMessages(); }},
        {"interface library", [] {
             // The callback is cleared before the library that calls it is freed.
             SetApplicationLog({});
             FreeInterfaceLibrary();
         }},
        {"data library", [] { FreeDataLibrary(); }},
        {"options", [] { FreeOptions(); }},
    };

    // A step that returns false, or raises tMsgError, sets exit code 1 and ends start-up; other
    // exceptions are not caught here. For example, if "command line" fails, the steps from
    // "circular log" onward never run, but all ten clean-up steps still do. If the last step runs,
    // it returns true and the exit code from the loop stands.
    for (const StartStep& step : startUp) {
        bool ok = false;
        try {
            ok = step.run();
        } catch (const tMsgError& error) {
            // A step that raises has already chosen its catalogue text.
            Operator().ShowMessage(error.Text());
        }
        if (!ok) {
            exitCode = 1;
            break;
        }
    }
    // Every clean-up step runs, with no test of how far start-up got.
    for (const CleanStep& step : cleanUp)
        step.run();
    return exitCode;
}
