#include "db/database_copy.h"

#include <filesystem>
#include <system_error>

#include "db/fb.h"

namespace tarvento::db {

using namespace Firebird;

namespace {

struct ServiceDeleter {
    void operator()(IService* p) const noexcept {
        if (!p)
            return;
        CheckStatusWrapper st(fb::master()->getStatus());
        p->detach(&st);
        if (st.getState() & IStatus::STATE_ERRORS)
            p->release();
        st.dispose();
    }
};
using ServicePtr = std::unique_ptr<IService, ServiceDeleter>;

// The service manager of the engine that serves `params`: in this process for the embedded
// engine, else on the server.
ServicePtr attachServices(const ConnectionParams& params) {
    ConnectionParams target = params;
    target.set("Database", "service_mgr");
    fb::Status st;
    fb::XpbPtr spb(fb::util()->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0));
    std::string user = params.get("User_Name");
    std::string password = params.get("Password");
    if (!user.empty())
        spb->insertString(&st, isc_spb_user_name, user.c_str());
    if (!password.empty())
        spb->insertString(&st, isc_spb_password, password.c_str());
    std::string name = target.connectionString();
    return ServicePtr(fb::provider()->attachServiceManager(
        &st, name.c_str(), spb->getBufferLength(&st), spb->getBuffer(&st)));
}

// Waits until the service's task has ended, reading (and dropping) what it prints. The engine
// reports a failure of the task as the error of this query.
void waitForTask(IService* service) {
    const unsigned char items[] = {isc_info_svc_line};
    unsigned char buffer[1024];
    for (;;) {
        fb::Status st;
        service->query(&st, 0, nullptr, sizeof items, items, sizeof buffer, buffer);
        if (buffer[0] != isc_info_svc_line)
            return;
        auto length = static_cast<unsigned>(isc_portable_integer(buffer + 1, 2));
        if (length == 0)
            return;
    }
}

// Runs one nbackup task (`action` is isc_action_svc_nbak or isc_action_svc_nrest) on a service
// attachment of its own: an attachment serves one task.
void runTask(const ConnectionParams& params, unsigned char action, const std::string& database,
             const std::string& imageFile) {
    fb::Status st;
    fb::XpbPtr spb(fb::util()->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0));
    spb->insertTag(&st, action);
    spb->insertString(&st, isc_spb_dbname, database.c_str());
    spb->insertString(&st, isc_spb_nbk_file, imageFile.c_str());
    if (action == isc_action_svc_nbak) {
        spb->insertInt(&st, isc_spb_nbk_level, 0);
        // The copy is a copy of the data: the database's connect triggers do not run for it.
        spb->insertInt(&st, isc_spb_options, isc_spb_nbk_no_triggers);
    }
    ServicePtr service = attachServices(params);
    service->start(&st, spb->getBufferLength(&st), spb->getBuffer(&st));
    waitForTask(service.get());
}

}  // namespace

void copyDatabase(const ConnectionParams& source, const std::string& destination,
                  const std::string& imageFile) {
    struct RemoveImage {
        const std::string& file;
        ~RemoveImage() {
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
    } removeImage{imageFile};
    try {
        // The image is the main file as the backup lock froze it; it is not a database yet (it
        // still says it is locked) until the restore step makes one of it.
        runTask(source, isc_action_svc_nbak, source.get("Database"), imageFile);
        runTask(source, isc_action_svc_nrest, destination, imageFile);
    } catch (...) {
        fb::rethrow();
    }
}

}  // namespace tarvento::db
