#pragma once
// The decoded pictures of the replay cameras. A picture is decoded once, in the frame format of
// the camera that shows it, and again only when its file changes (size, modification time or
// file identity), so that a picture replaced in the folder is shown from then on. The frames are
// held up to a byte budget, the least recently shown going first; a picture that cannot be used
// is remembered as such until its file changes, so that it is reported once.

#include <QSize>
#include <QString>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace mm {

class ReplayFrameCache {
public:
    // The frame format a camera wants.
    struct Format {
        int width = 0;
        int height = 0;
        bool colour = false;
        bool mirrorH = false;
        bool mirrorV = false;
    };
    struct Frame {
        std::shared_ptr<const std::vector<uint8_t>> bytes;  // null when the picture cannot be used
        QString problem;        // why not, when not
        bool fresh = false;     // decoded now (not from the cache), or the problem is new
        bool logged = false;    // the problem was logged already, by the header check
        QString note;           // something worth one log line about a fresh decode (scaled)
    };

    // What the header of a picture says: its size, or why it cannot be used.
    struct Probe {
        QSize size;  // invalid when the picture cannot be used
        QString problem;
    };

    static constexpr size_t kDefaultBudget = size_t(256) << 20;
    // The cache all replay cameras share.
    static ReplayFrameCache& shared();

    explicit ReplayFrameCache(size_t budgetBytes = kDefaultBudget);

    // The header of the picture at path, read once per version of the file (a refusal is logged
    // by the header check, so once).
    Probe probe(const QString& path);
    // The picture at path in the given format, from the cache while its file is unchanged.
    Frame frame(const QString& path, const Format& format);

    // The most the cache may hold; it holds no more than its users need (setNeed).
    void setBudget(size_t bytes);
    // What one user (a camera) can need at most: the frames of its folder in its format. The
    // cache keeps no more than all users together need, within the budget; 0 removes the user.
    void setNeed(const void* user, size_t bytes);
    size_t budget() const;
    size_t bytesHeld() const;
    // Pictures decoded since the cache was made (for tests and measurements).
    uint64_t decodeCount() const;
    void clear();

private:
    // What identifies one version of a file.
    struct FileKey {
        bool exists = false;
        int64_t size = 0;
        int64_t mtimeNs = 0;
        uint64_t inode = 0;
        bool operator==(const FileKey& o) const {
            return exists == o.exists && size == o.size && mtimeNs == o.mtimeNs && inode == o.inode;
        }
    };
    struct Entry {
        FileKey file;
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        std::list<QString>::iterator lru;
    };
    struct Problem {
        FileKey file;
        QString why;
    };
    struct Header {
        FileKey file;
        Probe probe;
    };

    static FileKey fileKey(const QString& path);
    static QString keyOf(const QString& path, const Format& f);
    Probe probe(const QString& path, const FileKey& file);
    // Decodes and converts; null with a reason when the picture cannot be used.
    static std::shared_ptr<const std::vector<uint8_t>> decode(const QString& path, const Format& f, QString* why,
                                                              QString* note);
    // Drops the least recently shown frames down to the budget, never the one named keep.
    void evictLocked(const QString& keep);

    mutable std::mutex m_mutex;
    size_t m_ceiling;
    size_t m_budget;
    std::map<const void*, size_t> m_needs;
    void updateBudgetLocked();
    size_t m_bytes = 0;
    uint64_t m_decodes = 0;
    std::map<QString, Entry> m_frames;
    std::list<QString> m_lru;  // front: most recently shown
    std::map<QString, Problem> m_problems;
    std::map<QString, Header> m_headers;
    std::map<QString, FileKey> m_noted;  // pictures whose note was given, by file version
};

}  // namespace mm
