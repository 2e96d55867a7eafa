/*
 * Opens a server database and has ensureRegister check or create the register table there, handing
 * over the connection only when both succeed.
 */
#include "register/ServerRegister.h"

#include "register/Register.h"
#include "register/RegisterTable.h"

namespace zelvar {

std::unique_ptr<engine::Database> connectServerRegister(const QString &uri, QString *error)
{
    std::unique_ptr<engine::Database> c = engine::Database::openServerDatabase(uri, error);
    if (!c)
        return nullptr;
    if (!c->ensureRegister(zelvarinoTableDef(), RegisterLocale)) {
        // When no known problem is recognised, the server's own text is passed on.
        const engine::FileProblem problem = c->problemOf(c->lastError());
        if (error)
            *error = problem.kind == engine::FileProblem::Kind::None ? c->lastError() : fileProblemReason(problem);
        return nullptr;
    }
    return c;
}

} // namespace zelvar
