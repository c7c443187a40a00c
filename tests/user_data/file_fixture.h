// The base of the tests of the user's files: a temporary folder of the test's own, and whole files
// written into it and read back byte for byte.
#ifndef TESTS_USER_DATA_FILE_FIXTURE_H_
#define TESTS_USER_DATA_FILE_FIXTURE_H_

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace engine {

class FileFixture : public testing::Test {
 protected:
  void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  QByteArray Read(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
  }

  QTemporaryDir folder_;
};

}  // namespace engine

#endif  // TESTS_USER_DATA_FILE_FIXTURE_H_
