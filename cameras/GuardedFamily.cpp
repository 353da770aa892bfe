#include "cameras/GuardedFamily.h"

#include "cameras/GuardedCamera.h"

#include <QThread>
#include <memory>

namespace mm {

using Limit = GuardedCall::Limit;

GuardedFamily::GuardedFamily(CameraFamily* family)
    : m_family(family), m_call(std::shared_ptr<void>(std::shared_ptr<CameraFamily>(family)), QString()) {
    CameraFamily* f = m_family;
    m_iid = m_call.run("iid", Limit::Control, QString(), [f] { return f->iid(); });
    m_call.setName(m_iid);
}

QList<CameraInfo> GuardedFamily::enumerate() {
    CameraFamily* f = m_family;
    return m_call.run("enumerate", Limit::Open, QList<CameraInfo>(), [f] { return f->enumerate(); });
}

int GuardedFamily::deviceCount() {
    CameraFamily* f = m_family;
    return m_call.run("deviceCount", Limit::Control, 0, [f] { return f->deviceCount(); });
}

CameraInterface* GuardedFamily::createCamera(const CameraInfo& info) {
    // The new object is handed to the caller's thread from the worker it was made on. One made
    // after the call overran is deleted by the worker instead of reaching a caller that gave up.
    QThread* home = QThread::currentThread();
    CameraFamily* f = m_family;
    std::unique_ptr<CameraInterface> made =
        m_call.run("createCamera", Limit::Open, std::unique_ptr<CameraInterface>(), [f, info, home] {
            std::unique_ptr<CameraInterface> c(f->createCamera(info));
            if (c) c->moveToThread(home);
            return c;
        });
    return made ? new GuardedCamera(made.release()) : nullptr;
}

}  // namespace mm
