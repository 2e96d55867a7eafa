#include "register/ServerRegister.h"

#include "register/Register.h"
#include "register/RegisterTable.h"

namespace zelvar {

std::unique_ptr<engine::PgConnection> connectServerRegister(const QString &uri, QString *error)
{
    std::unique_ptr<engine::PgConnection> c = engine::PgConnection::open(uri, error);
    if (!c)
        return nullptr;
    if (!c->ensureRegister(zelvarinoTableDef(), RegisterLocale)) {
        const engine::FileProblem problem = c->lastProblem();
        if (error)
            *error = problem.kind == engine::FileProblem::Kind::None ? c->lastError() : fileProblemReason(problem);
        return nullptr;
    }
    return c;
}

} // namespace zelvar
