/*
 * Checks a table of Russian interface texts, and the ResString lookup that serves them, from two
 * sides. The ids and texts written out by hand below are the reference the lookup must match,
 * while loops over ResStringEntries test the table's own order, uniqueness and encoding and feed
 * its ids back into ResString. Qt Test runs a slot that has a _data twin once for each row the
 * twin adds. The slots share no state, so none depends on another having run. A new id has to be
 * added to ExpectedIds() as well as to the table, and a text pinned by a row has to be changed in
 * both places.
 */
#include "resources/StringTable.h"
#include "resources/StringTableData.h"

#include <QtTest>

#include <climits>
#include <set>
#include <string>

namespace {

// Ids that carry a text: any id missing here or present in the table beyond these is a fault.
std::set<int> ExpectedIds() {
    std::set<int> ids;
    // Both ends are included, so addRange(1000, 1003) inserts four ids. All ranges together with
    // the single 2072 give 345 ids.
    const auto addRange = [&ids](int first, int last) {
        for (int id = first; id <= last; ++id) {
            ids.insert(id);
        }
    };
    addRange(1000, 1003);
    addRange(1050, 1057);
    // The ranges break at 1088 and again at 1091 because emptyIds() requires those two ids to read
    // as empty. Joining them into one range would make the two tests contradict each other.
    addRange(1070, 1087);
    addRange(1089, 1090);
    addRange(1092, 1104);
    addRange(2000, 2004);
    addRange(2050, 2070);
    // 2072 stands alone because its neighbour 2071 must stay out of the set: it reads as the empty
    // text.
    ids.insert(2072);
    addRange(2200, 2208);
    addRange(2400, 2427);
    addRange(3000, 3020);
    addRange(4000, 4039);
    addRange(4050, 4102);
    // Ids of this range have no row in texts_data(), so their wording is not compared. They are
    // still covered by the checks for presence, non-empty text and encoding.
    addRange(4110, 4143);
    addRange(4146, 4155);
    addRange(4200, 4234);
    addRange(4300, 4310);
    addRange(4350, 4351);
    addRange(4400, 4426);
    addRange(4650, 4652);
    return ids;
}

// Walks the text one character at a time: the lead byte tells how many continuation bytes must
// follow, and each of those is then checked. An empty text returns true, so callers that need
// content must test for it separately.
bool IsValidUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // The cast matters where char is signed: a byte such as 0xD0 would otherwise be negative
        // and pass the ASCII test below.
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t follow = 0;
        if (lead < 0x80) {
            follow = 0;
        } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
            follow = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            follow = 2;
        } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
            // Leads stop at 0xF4 because Unicode ends at U+10FFFF; higher leads fall through to
            // the failure branch.
            follow = 3;
        } else {
            return false;
        }
        // Catches a text cut off inside a character before the loop below can read past the end.
        // With 0xD0 as the last byte of a one-byte text, 0 + 1 >= 1 fails it. For ASCII follow is
        // 0, so the condition cannot hold.
        if (i + follow >= text.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= follow; ++k) {
            // A continuation byte has the top bits 10. In the pair D0 94, 0x94 & 0xC0 is 0x80 and
            // passes, while an ASCII letter in that place gives 0x00 or 0x40 and fails.
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += follow + 1;
    }
    return true;
}

} // namespace

// Qt Test finds the private slots through the meta-object, so a test added here needs no
// registration elsewhere. A data function must carry the exact name of its test plus _data, or the
// test runs without its rows.
class TStringTableTest : public QObject {
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void emptyIds_data();
    void emptyIds();
    void idsStrictlyAscendingAndUnique();
    void idSetIsExactlyTheKnownOne();
    void everyEntryIsFoundByItsId();
    void textsAreNonEmptyUtf8WithoutEscapes();
    void referenceIsStable();
    void twoLineMessages_data();
    void twoLineMessages();
};

void TStringTableTest::texts_data() {
    // The column names and types must agree with the QFETCH calls in texts(), and the rows must
    // stream their values in this same order.
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("expected");

    // The id doubles as the row tag, so a failure names the text at fault. Tags stay distinct even
    // where texts repeat, as with 1080 and 1090.
    const auto row = [](int id, const char* text) {
        QTest::newRow(QByteArray::number(id).constData()) << id << QByteArray(text);
    };
    // Module places
    row(1000, "Внешний модуль давления");
    row(1001, "Внутренний модуль давления");
    row(1002, "Модуль АБС, ИЗБ, ИВ давления");
    row(1003, "Барометрический модуль давления");
    // Speeds
    row(1050, "1200");
    row(1051, "2400");
    row(1052, "4800");
    row(1053, "9600");
    row(1054, "19200");
    row(1055, "38400");
    row(1056, "57600");
    row(1057, "115200");
    // Device description
    row(1070, "---");
    row(1071, "Общепромышленное");
    row(1072, "Взрывозащищенное (Ex)");
    row(1073, "Избыточного давления");
    row(1074, "Абсолютного давления");
    row(1075, "Вакуумметрического давления");
    row(1076, "Избыточно-вакуумметр. давления");
    row(1077, "Неизвестный тип");
    // Pressure units
    row(1078, "кПа");
    row(1079, "МПа");
    row(1080, "Па");
    row(1081, "бар");
    row(1082, "мбар");
    row(1083, "кгс/м2");
    row(1084, "кгс/см2");
    row(1085, "мм.вод.ст.");
    row(1086, "мм.рт.ст.");
    row(1087, "psi");
    row(1089, "%");
    row(1090, "Па");
    // Correction operations and methods, model families
    row(1092, "Польз. коррекция смещения нуля");
    row(1093, "Польз. коррекция наклона");
    row(1094, "Откат смещения нуля к заводск. значению");
    row(1095, "Откат наклона к заводск. значению");
    row(1096, "Мастер выполнения польз. коррекции");
    row(1097, "Ввод коэффициента коррекции");
    row(1098, "МД Велтон / Велтон-02");
    row(1099, "МД Велтон-02");
    row(1100, "МД Велтон-04");
    row(1101, "МД Велтон");
    row(1102, "---");
    row(1103, "Да");
    row(1104, "Нет");
    // Status bar
    row(2000, "Статус:");
    row(2001, "Статус: Поиск подключенных модулей давления...");
    row(2002, "Статус: Чтение информации о модуле давления (%d%%)...");
    row(2003, "Статус: Тест герметичности системы...");
    row(2004, "Статус: Поверка / калибровка модуля давления...");
    // Process status texts
    row(2050, "Установка поддиапазона модуля давления.");
    row(2051, "Проверка работоспособности модуля давления.");
    row(2052, "Старт модуля давления.");
    row(2053, "Ожидание установки давления и старта теста.");
    row(2054, "Стартовая выдержка на точке по давлению.");
    row(2055, "Выполнение теста герметичности системы.");
    row(2056, "Система герметична. Утечка отсутствует.");
    row(2057, "Система герметична. Утечка: %.3f %/мин.");
    row(2058, "Система негерметична. Утечка: %.3f %/мин.");
    row(2059, "Процесс прерван из-за возникшей ошибки.");
    row(2060, "Процесс прерван пользователем.");
    row(2061, "Проверка синхронизации с модулем давления.");
    row(2062, "Конфигурирование модуля давления.");
    row(2063, "Проверка синхронизации с модулем давления.");
    row(2064, "Установка поддиапазона модуля давления.");
    row(2065, "Конфигурирование модуля давления.");
    row(2066, "Модуль давления неисправен.");
    row(2067, "Старт модуля давления.");
    row(2068, "Значение давления недостоверно.");
    row(2069, "Модуль давления исправен.");
    row(2070, "Обнуление модуля давления.");
    row(2072, "Пользователькая коррекция.");
    // Input checks
    row(2200, "Не выбран COM-порт для связи с устройством!");
    row(2201, "Из списка не выбрано устройство для подключения!");
    row(2202, "Не выбран поддиапазон модуля давления!");
    row(2203, "Не введено значение предела утечки давления!");
    row(2204, "Значение предела утечки давления должно быть положительным!");
    row(2205, "Не выбраны единицы измерения давления!");
    row(2206, "Значение не введено!");
    row(2207, "Пароль не введен!");
    row(2208, "Значение не выбрано!");
    // Operation messages
    row(2400, "Не удалось открыть выбранный COM-порт!");
    row(2401, "Модуль не подключен!");
    row(2402, "Ошибка при чтении данных с модуля!");
    row(2403, "Модуль неисправен!");
    row(2404, "Зафиксирован перезапуск модуля!");
    row(2405, "Ошибка при получении данных с модуля!");
    // The \n is a real line break and part of the expected bytes; twoLineMessages() checks this id
    // again for exactly one break. The \" pairs are source escapes only, so no backslash ends up
    // in the text.
    row(2406, "Обнаруженный модуль давления не синхронизирован с ПО!\n"
              "Переподключите модуль на вкладке \"Подключение\".");
    row(2407, "Для выбора другой вкладки необходимо остановить опрос модуля давления!");
    row(2408, "Данные не экспортированы, т.к. не удалось открыть файл!");
    row(2409, "Операция обнуления не поддерживается модулем!");
    row(2410, "Текущее давление слишком велико для выполнения обнуления!");
    row(2411, "Ошибка выполнения обнуления из-за неисправности модуля!");
    row(2412, "Ошибка выполнения обнуления модуля!");
    row(2413, "Введен неверный пароль!");
    row(2414, "Пользовательская коррекция не поддерживается модулем!");
    row(2415, "Пользовательская коррекция не требуется!\n"
              "Текущее значение коэффициента является заводским!");
    row(2416, "Нажмите кнопку \"ОК\" для выполнения пользовательской коррекции.");
    // The two literals are joined by the compiler without a break, so the space closing the first
    // one is needed to keep the words apart.
    row(2417, "Соедините систему с атмосферой и нажмите кнопку \"ОК\" для выполнения обнуления "
              "модуля.");
    row(2418, "Дождитесь окончания операции обнуления и нажмите кнопку \"ОК\".");
    row(2419, "Пользовательская коррекция не выполнена!\n"
              "Полученное значение %.6f коэффициента наклона является недопустимым.");
    row(2420, "Пользовательская коррекция не выполнена!\n"
              "Полученное значение %.3f кПа коэффициента смещения является недопустимым.");
    row(2421, "Пользовательская коррекция не выполнена!\n"
              "Полученное значение давления с модуля является недопустимым.");
    row(2422, "Операция пользовательской коррекции не поддерживается!");
    row(2423, "Ошибка выполнения операции пользовательской коррекции из-за некорректных значений "
              "параметров!");
    row(2424, "Ошибка выполнения операции пользовательской коррекции из-за неисправности модуля!");
    row(2425, "Выполнение операции пользовательской коррекции заблокировано!");
    row(2426, "Ошибка выполнения операции пользовательской коррекции!");
    row(2427, "Тест герметичности не выполнен: исходное давление равно нулю или недостоверно!\n"
              "Подайте в систему испытательное давление и запустите тест снова.");
    // Captions and dialog texts; those ending in "в " are followed by a unit name
    row(3000, "Подключить");
    row(3001, "Прервать");
    row(3002, "Отключить");
    row(3003, "Запустить");
    row(3004, "Прервать");
    row(3005, "Запустить");
    row(3006, "Остановить");
    row(3007, "Ввод значения");
    row(3008, "Ввод пароля");
    row(3009, "Введите значение");
    row(3010, "Введите значение атмосферного давления в ");
    row(3011, "Введите пароль:");
    // The trailing space belongs to the text here too, after a comma. The comparison is byte for
    // byte, so trimming it in the table fails the row.
    row(3012, "Давление, ");
    row(3013, "Выбор операции");
    row(3014, "Выберите одну из операций пользовательской коррекции:");
    row(3015, "Выбор метода");
    row(3016, "Выберите метод выполнения пользовательской коррекции:");
    row(3017, "Введите новое значение смещения в ");
    row(3018, "Введите новое значение наклона:");
    row(3019, "Соедините систему с атмосферой, дождитесь установки давления и введите эталонное "
              "значение давления в ");
    row(3020, "Установите давление в системе, соответствующее ВПИ поддиапазона модуля, и введите "
              "значение с эталона в ");
    // Verification
    row(4000, "Годен");
    row(4001, "Не годен");
    row(4002, "до коррекции");
    row(4003, "после коррекции");
    row(4009, "Не завершена");
    row(4030, "Приведённая погрешность, %");
    row(4036, "Температура, °C");
    row(4039, "Поверитель");
    // The verification tab
    row(4050, "Поверка");
    row(4051, "Параметры поверки");
    row(4052, "Поддиапазон:");
    row(4053, "Этап:");
    row(4054, "Точки:");
    row(4055, "Количество");
    row(4056, "Список");
    row(4057, "Ход:");
    row(4058, "Прямой");
    row(4059, "Прямой и обратный");
    row(4060, "Отсчётов в точке:");
    row(4061, "Допускаемая погрешность:");
    row(4062, "Из модуля");
    row(4063, "Задать");
    row(4064, "% диапазона");
    row(4065, "Начать");
    row(4066, "Остановить");
    row(4067, "Записать точку");
    row(4068, "Пропустить");
    row(4069, "Повторить точку");
    row(4070, "Экспорт CSV");
    row(4071, "Экспорт JSON");
    row(4072, "№");
    row(4073, "Номинал");
    row(4074, "Ход");
    row(4075, "Эталон");
    row(4076, "Показание");
    row(4077, "Погрешность");
    row(4078, "Вывод");
    row(4079, "↑");
    row(4080, "↓");
    row(4081, "годна");
    row(4082, "не годна");
    row(4083, "пропущена");
    // Numbered places such as %1 are in the style of QString::arg, unlike the printf style of
    // 2002. The rows compare the raw template, so renumbering a place fails the test even if the
    // sentence reads the same.
    row(4084, "Допуск: ±%1 %2");
    row(4085, "Показание: %1");
    row(4086, "установилось");
    row(4087, "не установилось");
    row(4088, "%1 из %2, разброс %3: %4");
    row(4089, "Статус: Поверка модуля давления...");
    row(4090, "Поверка не завершена");
    row(4091, "%1: наибольшая погрешность %2 в точке %3");
    row(4092, "%1: наибольшая вариация %2 в точке %3");
    row(4093, "Количество точек поверки должно быть от 2 до 21!");
    row(4094, "Неверный список точек поверки: от 1 до 21 разных значений в пределах поддиапазона "
              "через «;»!");
    row(4095, "Неверно задана допускаемая погрешность: нужно положительное число!");
    row(4096, "Класс точности модуля не позволяет вычислить допускаемую погрешность: задайте её!");
    row(4097, "Нет достоверных показаний модуля давления в точке!");
    row(4098, "Введите значение с эталона в точке %1, %2:");
    row(4099, "Экспорт данных поверки");
    row(4100, "Файл поверки (*.csv)");
    row(4101, "Файл поверки (*.json)");
    row(4102, "нет");
    // The verification protocol
    row(4200, "Протокол поверки");
    row(4201, "Организация");
    row(4202, "Поверяемое средство измерений");
    row(4203, "Модель");
    row(4204, "Тип");
    row(4205, "Наименование");
    row(4206, "Версия аппаратной части");
    row(4207, "Версия встроенного ПО");
    row(4208, "%1: от %2 до %3 %4");
    row(4209, "Эталонное средство измерений");
    row(4210, "Свидетельство о поверке");
    row(4211, "Погрешность (неопределённость)");
    row(4212, "Условия поверки");
    row(4213, "не указано");
    row(4214, "Дата и время поверки");
    row(4215, "Результаты поверки %1");
    row(4216, "Ход поверки: %1; отсчётов в точке: %2");
    row(4217, "прямой");
    row(4218, "прямой и обратный");
    row(4219, "Допускаемая погрешность: ±%1 %2 (%3; %4)");
    row(4220, "Номинал, %1");
    row(4221, "Эталон, %1");
    row(4222, "Показание, %1");
    row(4223, "Погрешность, %1");
    row(4224, "Допуск, ±%1");
    row(4225, "Вариация, %1");
    row(4226, "Результат поверки %1: %2");
    // %2 appears twice on purpose of the template: QString::arg replaces every occurrence of the
    // lowest numbered place, so one argument fills both spots.
    row(4227, "Наибольшая погрешность %1 %2 в точке %3 %2 (%4)");
    row(4228, "Наибольшая вариация %1 %2 в точке %3 %2");
    row(4229, "Заключение по результатам поверки: %1");
    row(4230, "Нет результатов поверки");
    row(4231, "Поверитель ____________________ / %1 /");
    row(4232, "Дата: %1");
    row(4233, "Страница %1 из %2");
    row(4234, "* — показание не установилось");
}

void TStringTableTest::texts() {
    QFETCH(int, id);
    QFETCH(QByteArray, expected);
    const std::string& text = ResString(id);
    // Both sides are compared as raw bytes, without decoding. Passing the length explicitly keeps
    // any embedded zero byte in the comparison instead of ending the text there.
    QCOMPARE(QByteArray(text.data(), static_cast<qsizetype>(text.size())), expected);
}

void TStringTableTest::emptyIds_data() {
    QTest::addColumn<int>("id");
    // These first three ids are holes inside or beside used ranges. The gap rows that follow
    // mostly sit directly next to a range, such as 1004 after 1003 or 4349 and 4352 around 4350 to
    // 4351, where an off-by-one in a lookup would show.
    QTest::newRow("1088 unknown unit") << 1088;
    QTest::newRow("1091 unknown accuracy unit") << 1091;
    QTest::newRow("2071 cleared status") << 2071;
    QTest::newRow("gap 1004") << 1004;
    QTest::newRow("gap 2005") << 2005;
    QTest::newRow("gap 2073") << 2073;
    QTest::newRow("gap 2428") << 2428;
    QTest::newRow("below range 999") << 999;
    QTest::newRow("gap 3021") << 3021;
    QTest::newRow("gap 3999") << 3999;
    QTest::newRow("gap 4040") << 4040;
    QTest::newRow("gap 4103") << 4103;
    QTest::newRow("gap 4235") << 4235;
    QTest::newRow("gap 4311") << 4311;
    QTest::newRow("gap 4349") << 4349;
    QTest::newRow("gap 4352") << 4352;
    QTest::newRow("gap 4399") << 4399;
    QTest::newRow("gap 4427") << 4427;
    QTest::newRow("gap 4649") << 4649;
    QTest::newRow("gap 4653") << 4653;
    QTest::newRow("above range 4700") << 4700;
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -1;
    // The int limits catch lookups that do arithmetic before checking the range: INT_MIN minus a
    // base such as 1000 would overflow.
    QTest::newRow("INT_MIN") << INT_MIN;
    QTest::newRow("INT_MAX") << INT_MAX;
}

void TStringTableTest::emptyIds() {
    QFETCH(int, id);
    QVERIFY(ResString(id).empty());
}

void TStringTableTest::idsStrictlyAscendingAndUnique() {
    // Without this check an empty table would pass, since the loop below would have nothing to
    // compare.
    QVERIFY(ResStringEntryCount > 0);
    for (std::size_t i = 1; i < ResStringEntryCount; ++i) {
        // The strict comparison covers order and uniqueness at once: a repeated id gives 1003 <
        // 1003, which is false. Comparing neighbours is enough because the order carries over
        // along the whole table.
        QVERIFY2(ResStringEntries[i - 1].Id < ResStringEntries[i].Id,
                 qPrintable(QString("entry %1 (id %2) not above its predecessor (id %3)")
                                .arg(i)
                                .arg(ResStringEntries[i].Id)
                                .arg(ResStringEntries[i - 1].Id)));
    }
}

// Compares the table with ExpectedIds() and then sweeps the lookup itself. Duplicates collapse in
// the set and go unnoticed here; idsStrictlyAscendingAndUnique() is the test that reports them.
void TStringTableTest::idSetIsExactlyTheKnownOne() {
    std::set<int> actual;
    for (std::size_t i = 0; i < ResStringEntryCount; ++i) {
        actual.insert(ResStringEntries[i].Id);
    }
    const std::set<int> expected = ExpectedIds();
    // Comparing the sizes first makes a failure print both counts, whereas the set comparison
    // below can only report that it was false.
    QCOMPARE(actual.size(), expected.size());
    QVERIFY(actual == expected);
    // Every id of the documented span outside the set reads as the empty text.
    for (int id = 1000; id <= 4699; ++id) {
        // Works in both directions: for 1087 the text must not be empty because the id is in the
        // set, and for 1088 it must be empty because the count is 0.
        QCOMPARE(ResString(id).empty(), expected.count(id) == 0);
    }
}

void TStringTableTest::everyEntryIsFoundByItsId() {
    for (std::size_t i = 0; i < ResStringEntryCount; ++i) {
        // Ties the lookup to the table, whatever the wording, so it also covers ids that have no
        // row in texts_data(). A lookup that returned a neighbour's text would fail here, unless
        // both texts were equal.
        QCOMPARE(ResString(ResStringEntries[i].Id), std::string(ResStringEntries[i].Text));
    }
}

void TStringTableTest::textsAreNonEmptyUtf8WithoutEscapes() {
    for (std::size_t i = 0; i < ResStringEntryCount; ++i) {
        // Reads through ResString rather than the entry's own text, so an id the lookup misses
        // comes back empty and fails the first check below.
        const std::string& text = ResString(ResStringEntries[i].Id);
        QVERIFY(!text.empty());
        QVERIFY2(IsValidUtf8(text), qPrintable(QString::number(ResStringEntries[i].Id)));
        // A line break is stored as the character, never as a backslash sequence.
        QVERIFY(text.find('\\') == std::string::npos);
        // Together with the backslash check this leaves a bare '\n' as the form of a line break; a
        // text saved with Windows line ends would fail.
        QVERIFY(text.find('\r') == std::string::npos);
    }
}

void TStringTableTest::referenceIsStable() {
    // Taking the address requires ResString to return a reference to an object that outlives the
    // call. Equal pointers for equal ids show that no new string is handed out per call.
    const std::string* first = &ResString(2002);
    const std::string* second = &ResString(2002);
    QCOMPARE(first, second);
    // Ids without a text must all share one empty object; two separate empty strings would compare
    // equal by value but fail here.
    QCOMPARE(&ResString(1088), &ResString(2071));
}

void TStringTableTest::twoLineMessages_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("firstLine");
    // These six ids are the ones whose rows in texts_data() contain a line break. A new message of
    // two lines belongs in both places.
    QTest::newRow("2406") << 2406
                          << QByteArray("Обнаруженный модуль давления не синхронизирован с ПО!");
    QTest::newRow("2415") << 2415 << QByteArray("Пользовательская коррекция не требуется!");
    QTest::newRow("2419") << 2419 << QByteArray("Пользовательская коррекция не выполнена!");
    QTest::newRow("2420") << 2420 << QByteArray("Пользовательская коррекция не выполнена!");
    QTest::newRow("2421") << 2421 << QByteArray("Пользовательская коррекция не выполнена!");
    QTest::newRow("2427") << 2427
                          << QByteArray("Тест герметичности не выполнен: исходное давление равно "
                                        "нулю или недостоверно!");
}

void TStringTableTest::twoLineMessages() {
    QFETCH(int, id);
    QFETCH(QByteArray, firstLine);
    const std::string& text = ResString(id);
    const std::size_t lineBreak = text.find('\n');
    // Must come before the checks below. Without a break, npos + 1 wraps to 0 and the second
    // search would pass, and the cast to qsizetype would give -1, which QByteArray takes as the
    // length up to the terminator.
    QVERIFY(lineBreak != std::string::npos);
    // Searches from just after the first break, so a second one anywhere fails. If the break is
    // the last character, the search starts at the end and correctly finds nothing.
    QCOMPARE(text.find('\n', lineBreak + 1), std::string::npos);
    QCOMPARE(QByteArray(text.data(), static_cast<qsizetype>(lineBreak)), firstLine);
}

// No application object is created, which suffices because the tests use no event loop or widgets.
// The moc output is included after this line because the Q_OBJECT class is defined in a source
// file and its generated code needs the full definition above it.
QTEST_APPLESS_MAIN(TStringTableTest)
#include "tst_stringtable.moc"
