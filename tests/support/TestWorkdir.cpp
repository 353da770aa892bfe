/*
 * Gives each test its own temporary folder as the current folder and restores the previous one
 * when the object dies; the helpers write and read whole files.
 */
#include "support/TestWorkdir.h"

#include <QFile>

namespace mmtest {

TestWorkdir::TestWorkdir() : m_previous(QDir::currentPath()) {
    EXPECT_TRUE(m_dir.isValid());
    QDir::setCurrent(m_dir.path());
}

TestWorkdir::~TestWorkdir() { QDir::setCurrent(m_previous); }

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // A partial write counts as a failure, the same as a file that cannot be opened.
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace mmtest
