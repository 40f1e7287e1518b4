#include "app/ProgramIcon.h"

// The resource file lives in a static library, so its registration must be pulled in by name.
static void InitProgramResources() { Q_INIT_RESOURCE(resources); }

namespace dp {

QIcon ProgramIcon() {
    static const bool registered = (InitProgramResources(), true);
    (void)registered;
    return QIcon(QStringLiteral(":/radio.png"));
}

}  // namespace dp
