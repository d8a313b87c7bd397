/*
 * Holds one process-wide runner which, when set, is called in place of the dialog's own blocking
 * exec.
 */
#include "platform/modal.h"

#include <QDialog>

namespace platform {
namespace {

ModalRunner& runner()
{
    static ModalRunner instance;
    return instance;
}

}  // namespace

void setModalRunner(ModalRunner r) { runner() = std::move(r); }

int execModal(QDialog& dialog)
{
    if (runner())
        return runner()(dialog);
    return dialog.exec();
}

}  // namespace platform
