// The feedback form's rules that typing alone cannot show.
#include "FakePlatform.h"
#include "TestService.h"
#include "common/utils/AppInfoService.h"
#include "features/feedback/data/FeedbackApi.h"
#include "features/feedback/presentation/FeedbackViewModel.h"
#include "main/ScreenServices.h"

#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

// These tests drive the form's view model directly, without a screen. setDescription() cuts long
// text, attach() hands over the services, and submit() starts one request or reports through the
// failed signal. The order matters: attach and description come before submit(), and after a
// failure finishSubmission() ends the running state.
class FeedbackViewModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void descriptionStopsAtTheLimitWithoutSplittingACharacter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kept");
        QTest::newRow("below") << QString(999, u'a') << 999;
        QTest::newRow("over") << QString(1500, u'a') << 1000;
        // An emoji whose second half would be the 1001st unit goes as a whole.
        QTest::newRow("pair across the limit") << QString(999, u'a') + u"😀"_s << 999;
        // 998 letters and the two units of the emoji make exactly 1000, so the emoji stays and
        // only the "b" is cut.
        QTest::newRow("pair before the limit") << QString(998, u'a') + u"😀b"_s << 1000;
    }
    void descriptionStopsAtTheLimitWithoutSplittingACharacter() {
        QFETCH(QString, typed);
        QFETCH(int, kept);
        FeedbackViewModel viewModel;
        viewModel.setDescription(typed);
        QCOMPARE(viewModel.description().size(), kept);
        // The size alone would not show that the beginning was kept.
        QVERIFY(typed.startsWith(viewModel.description()));
    }

    void anAnswerAfterTheFormIsGoneIsDropped() {
        AppInfoService::instance().init();
        TestService service;
        service.answer = false;
        FakeHostInfo host;
        // Declared before the view model and still alive after it, so the request can run into its
        // limit of 200 ms with no form left.
        FeedbackApi api(&host, {service.address(), std::chrono::milliseconds(200), TestService::certificate()});
        ScreenServices services;
        services.feedback = &api;
        auto viewModel = std::make_unique<FeedbackViewModel>();
        viewModel->attach(services);
        viewModel->setDescription(u"The list stays empty."_s);
        QSignalSpy failed(viewModel.get(), &FeedbackViewModel::failed);
        viewModel->submit();
        QVERIFY(viewModel->running());
        viewModel->submit(); // ignored while running
        QTRY_COMPARE(service.requests.size(), 1);
        // Destroys the form while its request is open; a callback that still used it would touch
        // freed memory.
        viewModel.reset();
        QTest::qWait(400); // past the limit: the answer arrives for nobody
        QCOMPARE(service.requests.size(), 1);
    }

    void withoutAClientTheSubmissionFailsAsText() {
        ScreenServices services;
        FeedbackViewModel viewModel;
        viewModel.attach(services);
        viewModel.setDescription(u"The list stays empty."_s);
        QSignalSpy failed(&viewModel, &FeedbackViewModel::failed);
        viewModel.submit();
        // No event loop has run since submit(), so the signal must come from within the call.
        QCOMPARE(failed.size(), 1);
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        // Reporting no success ends the running state but keeps the text, so the user can try
        // again.
        viewModel.finishSubmission(false);
        QVERIFY(!viewModel.running());
        QCOMPARE(viewModel.description(), u"The list stays empty."_s);
    }
};

QTEST_GUILESS_MAIN(FeedbackViewModelTest)
#include "tst_feedback_view_model.moc"
