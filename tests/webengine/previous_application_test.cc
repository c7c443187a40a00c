// The application last in front other than Ondrel, as the desktop's watch tells of changes: read on
// the watch's thread, so that an application the user only passed through is not missed.
#include "webengine/previous_application.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonObject>
#include <functional>
#include <memory>
#include <thread>

#include "simulated_desktop/desktop.h"

namespace engine {
namespace {

TEST(PreviousApplicationTest, AnApplicationPassedThroughOnTheWayBackToOndrelIsTheOne) {
  simulated_desktop::ResetDesktop();
  const pid_t editor = simulated_desktop::LaunchApplication({"org.example.editor", "Editor"});
  const pid_t mail = simulated_desktop::LaunchApplication({"org.example.mail", "Mail"});
  ASSERT_TRUE(simulated_desktop::FocusApplication(editor));
  std::function<void()> tell;
  std::weak_ptr<void> watching;
  {
    PreviousApplication previous(getpid(), [&](std::function<void()> changed) {
      tell = std::move(changed);
      auto handle = std::make_shared<int>(0);
      watching = handle;
      return handle;
    });
    ASSERT_TRUE(tell);

    // Mail comes to the front and the watch tells of it on its thread; the user is back in Ondrel
    // before the window gets to the news.
    ASSERT_TRUE(simulated_desktop::FocusApplication(mail));
    std::thread(tell).join();
    simulated_desktop::ActivateHostApplication();
    QCoreApplication::sendPostedEvents(&previous);

    const QJsonObject json = previous.Json().toObject();
    EXPECT_EQ(json["bundleId"].toString(), "org.example.mail");
    EXPECT_EQ(json["appName"].toString(), "Mail");
    EXPECT_EQ(json["processId"].toInt(), mail);
    EXPECT_FALSE(watching.expired());
  }
  EXPECT_TRUE(watching.expired()) << "the watch outlived what it tells";
}

}  // namespace
}  // namespace engine

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
