#include "Corvel/Services/FailureText.h"

#include <filesystem>

#include "CorvelCore/Import/AppleHealthImporter.h"
#include "CorvelCore/Import/ImportError.h"

namespace corvel {

FailureText describeFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ImportError& e) {
        return {localizedDescription(e), e.what()};
    } catch (const AppleHealthImportError& e) {
        return {std::string(localizedDescription(e.kind())), e.what()};
    } catch (const std::filesystem::filesystem_error& e) {
        return {e.code().message(), e.what()};
    } catch (const std::exception& e) {
        return {e.what(), e.what()};
    } catch (...) {
        return {"Erreur inconnue.", "unknown error"};
    }
}

} // namespace corvel
