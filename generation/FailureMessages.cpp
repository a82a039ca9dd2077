#include "generation/FailureMessages.h"

#include "db/Error.h"

namespace dbgen {

FailureMessage runFailureMessage(std::int32_t number, const std::string& description) {
    switch (number) {
    case err::FileNotFound:
        return {"No File Found", "File cannot be located."};
    case err::SyntaxError:
        return {"Syntax Error", "Syntax error in field definition."};
    case err::DataSourceNotFound:
        return {"ODBC Service Name Not Found",
                "ODBC data source string (service name) not found. Please make sure it has been "
                "created or typed correctly."};
    case err::LoginRefused:
        return {"Invalid User ID/Password",
                "Invalid userID/password. Logon denied. Please make sure the user account exists "
                "and type userID/password correctly."};
    default:
        return {"Error", "An error happened. Error number: " + std::to_string(number) + " " + description};
    }
}

}  // namespace dbgen
