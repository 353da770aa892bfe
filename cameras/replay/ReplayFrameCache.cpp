/*
 * Shares decoded replay frames between cameras, keyed by path plus format. It also remembers
 * header probes and failures per path. Each entry carries a FileKey (existence, size, modification
 * time in ns, inode), so a change on disk makes the entry stale. Frames sit in a
 * least-recently-used list. Their total bytes are held to m_budget, which is the ceiling or, when
 * cameras have registered needs, the smaller of the ceiling and the sum of those needs. One mutex
 * guards every map; header checks and decoding run outside it.
 */
#include "cameras/replay/ReplayFrameCache.h"

#include <algorithm>

#include "inspection/BmpIO.h"

#include <QFile>
#include <QImage>
#include <cstring>
#include <sys/stat.h>

namespace mm {

ReplayFrameCache& ReplayFrameCache::shared() {
    // Never destroyed: the cameras that use it may be destroyed after the statics at exit, and
    // each says on its way out that it needs no more.
    static ReplayFrameCache* const cache = new ReplayFrameCache;
    return *cache;
}

ReplayFrameCache::ReplayFrameCache(size_t budgetBytes) : m_ceiling(budgetBytes), m_budget(budgetBytes) {}

ReplayFrameCache::FileKey ReplayFrameCache::fileKey(const QString& path) {
    FileKey k;
    struct stat st;
    // A missing path or one that is not a regular file returns the key as constructed, with exists
    // left unset. Example: an mtime of 2 s and 5 ns gives 2000000005.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return k;
    k.exists = true;
    k.size = int64_t(st.st_size);
    k.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    k.inode = uint64_t(st.st_ino);
    return k;
}

QString ReplayFrameCache::keyOf(const QString& path, const Format& f) {
    // Example: a colour frame of 640 x 480 with no mirror gives "path|640x480|100".
    return QStringLiteral("%1|%2x%3|%4%5%6")
        .arg(path)
        .arg(f.width)
        .arg(f.height)
        .arg(int(f.colour))
        .arg(int(f.mirrorH))
        .arg(int(f.mirrorV));
}

ReplayFrameCache::Probe ReplayFrameCache::probe(const QString& path) { return probe(path, fileKey(path)); }

ReplayFrameCache::Probe ReplayFrameCache::probe(const QString& path, const FileKey& file) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto known = m_headers.find(path);
        // A stored header is reused only while the file's key is unchanged.
        if (known != m_headers.end() && known->second.file == file) return known->second.probe;
    }
    Probe p;
    if (!file.exists) p.problem = QStringLiteral("is missing or not a file");
    else if (!checkImageHeader(path, &p.size, &p.problem)) p.size = QSize();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_headers[path] = Header{file, p};
    return p;
}

std::shared_ptr<const std::vector<uint8_t>> ReplayFrameCache::decode(const QString& path, const Format& f, QString* why,
                                                                     QString* note) {
    QImage image;
    if (!image.load(path)) {
        *why = QStringLiteral("cannot be decoded");
        return nullptr;
    }
    if (image.width() != f.width || image.height() != f.height) {
        *note = QStringLiteral("is %1 x %2; scaled to %3 x %4")
                    .arg(image.width())
                    .arg(image.height())
                    .arg(f.width)
                    .arg(f.height);
        image = image.scaled(f.width, f.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (f.mirrorH || f.mirrorV) image = image.mirrored(f.mirrorH, f.mirrorV);
    image = image.convertToFormat(f.colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    // Rows are packed with no padding: 1 byte per pixel in grey, 4 in colour. So 640 x 480 gives
    // 307200 or 1228800 bytes. QImage rows may be padded, hence the copy row by row.
    const size_t rowBytes = size_t(f.width) * (f.colour ? 4u : 1u);
    auto bytes = std::make_shared<std::vector<uint8_t>>(rowBytes * size_t(f.height));
    for (int y = 0; y < f.height; ++y) std::memcpy(bytes->data() + size_t(y) * rowBytes, image.constScanLine(y), rowBytes);
    return bytes;
}

ReplayFrameCache::Frame ReplayFrameCache::frame(const QString& path, const Format& format) {
    Frame out;
    const QString key = keyOf(path, format);
    const FileKey file = fileKey(path);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A picture that cannot be used cannot be used in any format.
        const auto problem = m_problems.find(path);
        if (problem != m_problems.end() && problem->second.file == file) {
            out.problem = problem->second.why;
            return out;
        }
        const auto hit = m_frames.find(key);
        if (hit != m_frames.end() && hit->second.file == file) {
            // A hit moves to the front of the list, marking it most recently used.
            m_lru.splice(m_lru.begin(), m_lru, hit->second.lru);
            out.bytes = hit->second.bytes;
            return out;
        }
    }

    // Decoded without the lock, so that one camera's decoding never stalls another's frames. The
    // header comes first: a picture larger than the monitor takes is never decoded.
    out.fresh = true;
    const Probe header = probe(path, file);
    if (!header.size.isValid()) {
        out.problem = header.problem;
        out.logged = file.exists;  // the header check logged it
    } else {
        out.bytes = decode(path, format, &out.problem, &out.note);
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    const auto old = m_frames.find(key);
    // An older entry under this key holds a changed file, or another thread decoded it meanwhile.
    // It is removed before the insert so that m_bytes and the list stay in step.
    if (old != m_frames.end()) {
        m_bytes -= old->second.bytes->size();
        m_lru.erase(old->second.lru);
        m_frames.erase(old);
    }
    if (!out.bytes) {
        m_problems[path] = Problem{file, out.problem};
        return out;
    }
    ++m_decodes;
    m_problems.erase(path);
    // A picture decoded again (evicted, or for another format) is not worth the same note twice.
    if (!out.note.isEmpty()) {
        const auto noted = m_noted.find(path);
        if (noted != m_noted.end() && noted->second == file) out.note.clear();
        else m_noted[path] = file;
    }
    // A frame larger than the whole budget is returned to the caller but not kept.
    if (out.bytes->size() <= m_budget) {
        m_lru.push_front(key);
        m_frames[key] = Entry{file, out.bytes, m_lru.begin()};
        m_bytes += out.bytes->size();
        evictLocked(key);
    }
    return out;
}

// Drops from the back, the least recently used end, and stops at keep so the frame just added
// survives. Example: a budget of 1000 with entries of 400 and 400, plus a new 400, drops the
// oldest and leaves 800.
void ReplayFrameCache::evictLocked(const QString& keep) {
    while (m_bytes > m_budget && !m_lru.empty() && m_lru.back() != keep) {
        const auto it = m_frames.find(m_lru.back());
        m_bytes -= it->second.bytes->size();
        m_frames.erase(it);
        m_lru.pop_back();
    }
}

void ReplayFrameCache::setBudget(size_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ceiling = bytes;
    updateBudgetLocked();
}

void ReplayFrameCache::setNeed(const void* user, size_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (bytes == 0)
        m_needs.erase(user);
    else
        m_needs[user] = bytes;
    updateBudgetLocked();
}

size_t ReplayFrameCache::budget() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_budget;
}

void ReplayFrameCache::updateBudgetLocked() {
    // Without users (tests that use the cache directly) the ceiling alone holds.
    size_t need = 0;
    for (const auto& n : m_needs) need += n.second;
    // Example: a ceiling of 500 MB and two cameras needing 100 MB and 50 MB give a budget of 150
    // MB. An empty keep matches no key, since each key contains "|".
    m_budget = m_needs.empty() ? m_ceiling : std::min(m_ceiling, need);
    evictLocked(QString());
}

size_t ReplayFrameCache::bytesHeld() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

uint64_t ReplayFrameCache::decodeCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_decodes;
}

void ReplayFrameCache::clear() {
    // The budget, the registered needs and the decode count are kept.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
    m_lru.clear();
    m_problems.clear();
    m_headers.clear();
    m_noted.clear();
    m_bytes = 0;
}

}  // namespace mm
