#include "CorvelCore/Import/AppleHealthImporter.h"

#include <array>
#include <cmath>
#include <fstream>

#include "CorvelCore/Import/XmlParser.h"
#include "CorvelCore/Import/XmlValues.h"
#include "CorvelCore/Import/ZipArchive.h"
#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Platform/UtcCalendar.h"

namespace corvel {

std::string_view errorKindName(AppleHealthImportErrorKind kind) noexcept
{
    switch (kind) {
    case AppleHealthImportErrorKind::exportXMLNotFound: return "exportXMLNotFound";
    case AppleHealthImportErrorKind::unreadable: return "unreadable";
    }
    return "unknown";
}

std::string_view localizedDescription(AppleHealthImportErrorKind kind) noexcept
{
    switch (kind) {
    case AppleHealthImportErrorKind::exportXMLNotFound:
        return "Le fichier export.xml est introuvable dans cet export Apple Santé.";
    case AppleHealthImportErrorKind::unreadable: return "L’export Apple Santé est illisible.";
    }
    return "Erreur de l’export Apple Santé.";
}

// MARK: Workout

std::optional<ActivityType> AppleHealthWorkout::activityType() const
{
    struct Entry {
        std::string_view exportType;
        ActivityType type;
    };
    // Every workout type of HealthKit that one of ours covers whole; the
    // others (paddle or skating sports, dance, …) stay without a type.
    static constexpr std::array table{
        Entry{"HKWorkoutActivityTypeRunning", ActivityType::running},
        Entry{"HKWorkoutActivityTypeCycling", ActivityType::cyclingRoad},
        Entry{"HKWorkoutActivityTypeHandCycling", ActivityType::handcycle},
        Entry{"HKWorkoutActivityTypeWalking", ActivityType::walking},
        Entry{"HKWorkoutActivityTypeHiking", ActivityType::hiking},
        Entry{"HKWorkoutActivityTypeWheelchairWalkPace", ActivityType::wheelchair},
        Entry{"HKWorkoutActivityTypeWheelchairRunPace", ActivityType::wheelchair},
        Entry{"HKWorkoutActivityTypeDownhillSkiing", ActivityType::skiingAlpine},
        Entry{"HKWorkoutActivityTypeCrossCountrySkiing", ActivityType::skiingNordic},
        Entry{"HKWorkoutActivityTypeSnowSports", ActivityType::skiingAlpine},
        Entry{"HKWorkoutActivityTypeSnowboarding", ActivityType::snowboard},
        Entry{"HKWorkoutActivityTypeSwimming", ActivityType::swimming},
        Entry{"HKWorkoutActivityTypeRowing", ActivityType::rowing},
        Entry{"HKWorkoutActivityTypeSurfingSports", ActivityType::surfing},
        Entry{"HKWorkoutActivityTypeSailing", ActivityType::sailing},
        Entry{"HKWorkoutActivityTypeClimbing", ActivityType::climbing},
        Entry{"HKWorkoutActivityTypeTraditionalStrengthTraining", ActivityType::strengthTraining},
        Entry{"HKWorkoutActivityTypeFunctionalStrengthTraining", ActivityType::strengthTraining},
        Entry{"HKWorkoutActivityTypeCrossTraining", ActivityType::crossfit},
        Entry{"HKWorkoutActivityTypeElliptical", ActivityType::elliptical},
        Entry{"HKWorkoutActivityTypeStairClimbing", ActivityType::stairStepper},
        Entry{"HKWorkoutActivityTypeStairs", ActivityType::stairStepper},
        Entry{"HKWorkoutActivityTypeStepTraining", ActivityType::stairStepper},
        Entry{"HKWorkoutActivityTypeHighIntensityIntervalTraining", ActivityType::hiit},
        Entry{"HKWorkoutActivityTypePilates", ActivityType::pilates},
        Entry{"HKWorkoutActivityTypeYoga", ActivityType::yoga},
        Entry{"HKWorkoutActivityTypeMixedCardio", ActivityType::workout},
        Entry{"HKWorkoutActivityTypeGolf", ActivityType::golf},
        Entry{"HKWorkoutActivityTypeBadminton", ActivityType::badminton},
        Entry{"HKWorkoutActivityTypeTennis", ActivityType::tennis},
        Entry{"HKWorkoutActivityTypeTableTennis", ActivityType::tableTennis},
        Entry{"HKWorkoutActivityTypePickleball", ActivityType::pickleball},
        Entry{"HKWorkoutActivityTypeRacquetball", ActivityType::racquetball},
        Entry{"HKWorkoutActivityTypeSquash", ActivityType::squash},
        Entry{"HKWorkoutActivityTypeSoccer", ActivityType::soccer},
    };
    for (const auto& entry : table)
        if (entry.exportType == hkActivityType)
            return entry.type;
    return std::nullopt;
}

std::string AppleHealthWorkout::displayTitle(std::string_view zone) const
{
    std::string label;
    if (const auto type = activityType()) {
        label = displayName(*type);
    } else {
        static constexpr std::string_view prefix = "HKWorkoutActivityType";
        label = hkActivityType;
        for (auto at = label.find(prefix); at != std::string::npos; at = label.find(prefix, at))
            label.erase(at, prefix.size());
    }
    return label + " — " + DateFormatting::format(startDate, DateStyle::medium, DateStyle::shortStyle, "fr_FR", zone);
}

// MARK: Attribute readers

namespace {

std::optional<int> healthDigits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A whole C-syntax number, nothing around it.
std::optional<double> healthWholeNumber(std::string_view text)
{
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t')
        return std::nullopt;
    return Numbers::parseDouble(text);
}

std::optional<double> scaled(std::optional<std::string_view> value, std::optional<std::string_view> unit,
                             double defaultFactor, std::initializer_list<std::pair<std::string_view, double>> table)
{
    if (!value)
        return std::nullopt;
    const auto number = healthWholeNumber(*value);
    if (!number)
        return std::nullopt;
    double factor = defaultFactor;
    if (unit) {
        const std::string lower = Text::lowercased(*unit);
        for (const auto& [name, f] : table)
            if (lower == name)
                factor = f;
    }
    // Exports carry negative and infinite figures (a distance of −13 km, a
    // duration of inf): no workout has them, so they are absent.
    const double scaledValue = *number * factor;
    if (!std::isfinite(scaledValue) || scaledValue < 0)
        return std::nullopt;
    return scaledValue;
}

} // namespace

std::optional<Date> AppleHealthImporter::parseExportDate(std::string_view text)
{
    // "yyyy-MM-dd HH:mm:ss Z": "2024-01-15 10:00:00 +0100".
    if (text.size() != 25 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':'
        || text[16] != ':' || text[19] != ' ' || (text[20] != '+' && text[20] != '-'))
        return std::nullopt;
    const auto year = healthDigits(text, 0, 4), month = healthDigits(text, 5, 2), day = healthDigits(text, 8, 2);
    const auto hour = healthDigits(text, 11, 2), minute = healthDigits(text, 14, 2), second = healthDigits(text, 17, 2);
    const auto zoneHours = healthDigits(text, 21, 2), zoneMinutes = healthDigits(text, 23, 2);
    if (!year || !month || !day || !hour || !minute || !second || !zoneHours || !zoneMinutes)
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > UtcCalendar::daysInMonth(*year, *month) || *hour > 23
        || *minute > 59 || *second > 59 || *zoneHours > 23 || *zoneMinutes > 59)
        return std::nullopt;
    const int offset = (text[20] == '-' ? -1 : 1) * (*zoneHours * 3600 + *zoneMinutes * 60);
    return addSeconds(UtcCalendar::date(*year, *month, *day, *hour, *minute, *second), -offset);
}

std::optional<std::string> AppleHealthImporter::frenchRouteTitle(std::string_view name)
{
    // "Route yyyy-MM-dd h:mmam", the hour 1-12 on one or two digits.
    static constexpr std::string_view prefix = "Route ";
    if (!name.starts_with(prefix) || name.size() < prefix.size() + 16)
        return std::nullopt;
    const std::string_view rest = name.substr(prefix.size());
    const std::size_t hourDigits = rest.size() - 16;
    if ((hourDigits != 1 && hourDigits != 2) || rest[4] != '-' || rest[7] != '-' || rest[10] != ' '
        || rest[11 + hourDigits] != ':')
        return std::nullopt;
    const std::string_view half = rest.substr(rest.size() - 2);
    const auto year = healthDigits(rest, 0, 4), month = healthDigits(rest, 5, 2), day = healthDigits(rest, 8, 2);
    const auto hour = healthDigits(rest, 11, hourDigits), minute = healthDigits(rest, 12 + hourDigits, 2);
    if (!year || !month || !day || !hour || !minute || (half != "am" && half != "pm") || *month < 1 || *month > 12
        || *day < 1 || *day > UtcCalendar::daysInMonth(*year, *month) || *hour < 1 || *hour > 12 || *minute > 59)
        return std::nullopt;
    const int hour24 = *hour % 12 + (half == "pm" ? 12 : 0);
    const Date wall = UtcCalendar::date(*year, *month, *day, hour24, *minute);
    return "Itinéraire — " + DateFormatting::format(wall, DateStyle::medium, DateStyle::shortStyle, "fr_FR", "UTC");
}

std::optional<double> AppleHealthImporter::distanceMeters(std::optional<std::string_view> value,
                                                          std::optional<std::string_view> unit)
{
    return scaled(value, unit, 1000,
                  {{"km", 1000}, {"kilometre", 1000}, {"kilometres", 1000}, {"kilometer", 1000},
                   {"kilometers", 1000}, {"mi", 1609.344}, {"mile", 1609.344}, {"miles", 1609.344},
                   {"m", 1}, {"meter", 1}, {"meters", 1}, {"metre", 1}, {"metres", 1}});
}

std::optional<double> AppleHealthImporter::durationSeconds(std::optional<std::string_view> value,
                                                           std::optional<std::string_view> unit)
{
    return scaled(value, unit, 60,
                  {{"h", 3600}, {"hour", 3600}, {"hours", 3600}, {"s", 1}, {"second", 1}, {"seconds", 1}});
}

std::optional<std::filesystem::path> AppleHealthImporter::routeFile(const std::filesystem::path& root,
                                                                    std::string_view path)
{
    namespace fs = std::filesystem;
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    const fs::path relative = fs::path(path).lexically_normal();
    if (relative.empty() || relative.is_absolute() || relative.has_root_name() || *relative.begin() == "..")
        return std::nullopt;
    const fs::path resolved = root / relative;
    // A symbolic link inside the export must not lead out of it either.
    std::error_code error;
    const fs::path realRoot = fs::weakly_canonical(root, error);
    if (error)
        return std::nullopt;
    const fs::path realFile = fs::weakly_canonical(resolved, error);
    if (error)
        return std::nullopt;
    const auto inside = realFile.lexically_relative(realRoot);
    if (inside.empty() || *inside.begin() == ".." || inside == ".")
        return std::nullopt;
    return resolved;
}

// MARK: Scan

namespace {

class WorkoutReader final : public XmlParser::Handler {
public:
    explicit WorkoutReader(std::filesystem::path root) : root_(std::move(root)) {}

    void startElement(const char* name, const XmlAttributes& attributes) override
    {
        if (XmlValues::nameIs(name, "Workout")) {
            reset();
            inWorkout_ = true;
            if (auto type = attributes.find("workoutActivityType"))
                type_ = std::string(*type);
            if (auto text = attributes.find("startDate"))
                start_ = AppleHealthImporter::parseExportDate(*text);
            if (auto text = attributes.find("endDate"))
                end_ = AppleHealthImporter::parseExportDate(*text);
            distance_ = AppleHealthImporter::distanceMeters(attributes.find("totalDistance"),
                                                            attributes.find("totalDistanceUnit"));
            duration_ = AppleHealthImporter::durationSeconds(attributes.find("duration"),
                                                             attributes.find("durationUnit"));
        } else if (inWorkout_ && XmlValues::nameIs(name, "FileReference")) {
            if (auto path = attributes.find("path"))
                if (auto file = AppleHealthImporter::routeFile(root_, *path))
                    route_ = std::move(file);
        }
    }

    void characters(std::string_view) override {}
    // Millions of records and not one text the scan needs.
    bool wantsText() const noexcept override { return false; }

    void endElement(const char* name) override
    {
        if (!inWorkout_ || !XmlValues::nameIs(name, "Workout"))
            return;
        // A workout that ends before it starts has no true time to import.
        if (!type_ || !start_ || !end_)
            ++withoutTypeOrDates;
        else if (*end_ < *start_)
            ++endingBeforeStart;
        else
            workouts.push_back(AppleHealthWorkout{Uuid::random(), *type_, *start_, *end_, distance_, duration_, route_});
        reset();
    }

    std::vector<AppleHealthWorkout> workouts;
    std::size_t endingBeforeStart = 0;
    std::size_t withoutTypeOrDates = 0;

private:
    void reset()
    {
        inWorkout_ = false;
        type_.reset();
        start_.reset();
        end_.reset();
        distance_.reset();
        duration_.reset();
        route_.reset();
    }

    std::filesystem::path root_;
    bool inWorkout_ = false;
    std::optional<std::string> type_;
    std::optional<Date> start_, end_;
    std::optional<double> distance_, duration_;
    std::optional<std::filesystem::path> route_;
};

} // namespace

std::filesystem::path AppleHealthImporter::exportRoot(const std::filesystem::path& folder)
{
    std::error_code error;
    const auto nested = folder / "apple_health_export";
    if (std::filesystem::exists(nested / "export.xml", error))
        return nested;
    return folder;
}

namespace {

// The member's place below the export's top ("export.xml",
// "workout-routes/route_1.gpx"), when it is one the scan reads.
std::optional<std::string> healthMemberPlace(std::string_view name)
{
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t end = name.find_first_of("/\\", at);
        if (end == std::string_view::npos)
            end = name.size();
        parts.push_back(name.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string_view part : parts)
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return std::nullopt;
    // One top folder ("apple_health_export/") may hold it all.
    if (parts.size() == 2 || parts.size() == 3) {
        if (parts[parts.size() - 1] == "export.xml" && parts.size() == 2)
            parts.erase(parts.begin());
        else if (parts.size() == 3 && parts[1] == "workout-routes")
            parts.erase(parts.begin());
    }
    if (parts.size() == 1 && parts[0] == "export.xml")
        return std::string(parts[0]);
    if (parts.size() == 2 && parts[0] == "workout-routes" && Text::lowercased(parts[1]).ends_with(".gpx"))
        return std::string(parts[0]) + "/" + std::string(parts[1]);
    return std::nullopt;
}

} // namespace

void AppleHealthImporter::unpackExport(const std::filesystem::path& zipFile, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const ZipArchive archive = ZipArchive::open(zipFile);
    bool foundDocument = false;
    for (const ZipArchive::Entry& entry : archive.entries()) {
        if (entry.isDirectory())
            continue;
        const auto place = healthMemberPlace(entry.path);
        if (!place)
            continue;
        const fs::path target = folder / *place;
        // The first of two members with one place wins, as a folder holds one.
        std::error_code exists;
        if (fs::exists(target, exists))
            continue;
        fs::create_directories(target.parent_path());
        const ZipArchive::Bytes bytes = archive.extract(entry);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            throw fs::filesystem_error("cannot write", target, std::make_error_code(std::errc::io_error));
        foundDocument = foundDocument || *place == "export.xml";
    }
    if (!foundDocument)
        throw AppleHealthImportError(AppleHealthImportErrorKind::exportXMLNotFound);
}

std::vector<AppleHealthWorkout> AppleHealthImporter::scan(const std::filesystem::path& folder)
{
    return scanExport(folder).workouts;
}

AppleHealthScan AppleHealthImporter::scanExport(const std::filesystem::path& folder)
{
    std::lock_guard lock(mutex_);
    const auto root = exportRoot(folder);
    const auto document = root / "export.xml";
    std::error_code error;
    if (!std::filesystem::exists(document, error))
        throw AppleHealthImportError(AppleHealthImportErrorKind::exportXMLNotFound);

    WorkoutReader reader(root);
    bool failed = false;
    try {
        XmlParser parser;
        failed = parser.parseFile(document, reader).has_value();
    } catch (const std::filesystem::filesystem_error&) {
        failed = true;
    }
    if (failed && reader.workouts.empty())
        throw AppleHealthImportError(AppleHealthImportErrorKind::unreadable);
    return AppleHealthScan{std::move(reader.workouts), failed, reader.endingBeforeStart, reader.withoutTypeOrDates};
}

} // namespace corvel
