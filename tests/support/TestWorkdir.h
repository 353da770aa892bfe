#pragma once
// Each test works in its own temporary folder, entered for the test's lifetime.

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mmtest {

class TestWorkdir {
public:
    TestWorkdir();
    ~TestWorkdir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Fixture form: every test of the suite runs in a fresh folder.
class WorkdirTest : public ::testing::Test {
protected:
    TestWorkdir workdir;
};

// Writes bytes to a file of the current folder; false when it cannot.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

}  // namespace mmtest
