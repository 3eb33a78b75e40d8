/*
 * Checks when a transcript's language is named and when the identifier holds back. An outcome
 * keeps the recogniser's own answer (topCode and confidence) apart from the hint that may be
 * passed on (language), and much of the testing is about cases where the first is present and the
 * second is empty. Long text in one supported language gives both; mixed text and unsupported
 * languages give only the recogniser's answer; short or invalid text gives neither. Length is
 * counted in user-perceived characters, not bytes or code points.
 */
#include "transcription/LanguageIdentifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumo {
namespace {

// Pairs a text with the code the recogniser should report as topCode. Whether the same code should
// also appear as the hint depends on the test that uses the sample.
struct Sample {
    const char* code;
    const char* text;
};

// Real sentences of the kind a meeting transcript holds, each over 200 characters.
const std::vector<Sample>& samples()
{
    // Built once on the first call and then shared by reference. Other tests pick entries by
    // position, with English at 0, so new languages belong at the end; inserting one earlier would
    // change which texts those tests use.
    static const std::vector<Sample> table{
        {"en", "Thanks everyone for joining the call this morning. Before we look at the budget, I would like to go "
               "through the open action items from last week and make sure that each of them has an owner and a "
               "realistic date for delivery."},
        {"de", "Vielen Dank, dass ihr heute Morgen alle dabei seid. Bevor wir uns das Budget ansehen, möchte ich die "
               "offenen Punkte aus der letzten Woche durchgehen und sicherstellen, dass jeder davon einen "
               "Verantwortlichen und ein realistisches Lieferdatum hat."},
        {"fr", "Merci à tous d'avoir rejoint l'appel ce matin. Avant de regarder le budget, j'aimerais passer en revue "
               "les actions ouvertes de la semaine dernière et m'assurer que chacune a un responsable et une date de "
               "livraison réaliste."},
        {"es", "Gracias a todos por unirse a la llamada esta mañana. Antes de revisar el presupuesto, me gustaría repasar "
               "las tareas pendientes de la semana pasada y asegurarme de que cada una tenga un responsable y una fecha "
               "de entrega realista."},
        {"it", "Grazie a tutti per essere collegati questa mattina. Prima di guardare il bilancio, vorrei ripercorrere "
               "le attività aperte della settimana scorsa e verificare che ognuna abbia un responsabile e una data di "
               "consegna realistica."},
        {"pt", "Obrigado a todos por participarem da reunião esta manhã. Antes de olharmos para o orçamento, gostaria "
               "de rever as tarefas pendentes da semana passada e garantir que cada uma delas tenha um responsável e "
               "uma data de entrega realista."},
        {"nl", "Bedankt allemaal dat jullie vanochtend aanwezig zijn. Voordat we naar de begroting kijken, wil ik de "
               "openstaande actiepunten van vorige week doorlopen en ervoor zorgen dat elk punt een eigenaar en een "
               "realistische leverdatum heeft."},
        {"pl", "Dziękuję wszystkim za dołączenie do rozmowy dziś rano. Zanim przejdziemy do budżetu, chciałbym omówić "
               "otwarte zadania z zeszłego tygodnia i upewnić się, że każde z nich ma właściciela oraz realistyczny "
               "termin realizacji."},
        {"cs", "Děkuji všem, že jste se dnes ráno připojili. Než se podíváme na rozpočet, rád bych prošel otevřené úkoly "
               "z minulého týdne a ujistil se, že každý z nich má svého vlastníka a realistický termín dokončení "
               "práce."},
        {"sv", "Tack alla för att ni är med på mötet i morse. Innan vi tittar på budgeten vill jag gå igenom de öppna "
               "åtgärdspunkterna från förra veckan och se till att var och en av dem har en ansvarig och ett "
               "realistiskt leveransdatum."},
        {"fi", "Kiitos kaikille, että liityitte puheluun tänä aamuna. Ennen kuin katsomme budjettia, haluaisin käydä "
               "läpi viime viikon avoimet tehtävät ja varmistaa, että jokaisella niistä on vastuuhenkilö ja "
               "realistinen toimituspäivä."},
        {"hu", "Köszönöm mindenkinek, hogy ma reggel csatlakozott a híváshoz. Mielőtt megnéznénk a költségvetést, "
               "szeretném átnézni a múlt heti nyitott feladatokat, és meggyőződni arról, hogy mindegyiknek van "
               "felelőse és reális határideje."},
        {"ru", "Спасибо всем, что присоединились к звонку сегодня утром. Прежде чем смотреть бюджет, я хотел бы пройтись "
               "по открытым задачам с прошлой недели и убедиться, что у каждой из них есть ответственный и реальный "
               "срок выполнения."},
        {"uk", "Дякую всім, що приєдналися до дзвінка сьогодні вранці. Перш ніж дивитися бюджет, я хотів би пройтися "
               "по відкритих завданнях з минулого тижня і переконатися, що кожне з них має відповідального та "
               "реалістичний термін виконання."},
        {"el", "Ευχαριστώ όλους που συμμετέχετε στην κλήση σήμερα το πρωί. Πριν δούμε τον προϋπολογισμό, θα ήθελα να "
               "περάσουμε τις ανοιχτές εργασίες της προηγούμενης εβδομάδας και να βεβαιωθούμε ότι η καθεμία έχει "
               "υπεύθυνο και ρεαλιστική ημερομηνία παράδοσης."},
        {"da", "Tak til jer alle for at deltage i opkaldet her til morgen. Før vi kigger på budgettet, vil jeg gerne "
               "gennemgå de åbne handlingspunkter fra sidste uge og sikre, at hver af dem har en ansvarlig og en "
               "realistisk leveringsdato."},
        {"ro", "Mulțumesc tuturor că v-ați alăturat apelului în această dimineață. Înainte să ne uităm la buget, aș "
               "vrea să trecem prin sarcinile deschise de săptămâna trecută și să ne asigurăm că fiecare are un "
               "responsabil și un termen realist."},
    };
    return table;
}

TEST(LanguageIdentifier, NamesTheLanguageOfRealSentences)
{
    for (const auto& sample : samples()) {
        const auto outcome = LanguageIdentifier::identify(sample.text);
        // Makes sure the sample is long enough to be judged, so a text that is too short shows up
        // as such and not just as a missing language.
        EXPECT_GE(outcome.characters, LanguageIdentifier::minimumCharacters) << sample.code;
        // In the failure message, "none" and -1 stand for a missing code and a missing confidence.
        EXPECT_EQ(outcome.language, std::optional<std::string>(sample.code))
            << sample.code << ": top " << outcome.topCode.value_or("none") << " at " << outcome.confidence.value_or(-1);
        EXPECT_EQ(outcome.topCode, std::optional<std::string>(sample.code));
        // Ends the test if there is no confidence, since the next check dereferences it.
        ASSERT_TRUE(outcome.confidence);
        EXPECT_GE(*outcome.confidence, 0.9) << sample.code;
    }
}

TEST(LanguageIdentifier, AbstainsOnMixedText)
{
    // Half one language, half another: a hint for either would mislead the engine on the rest.
    const std::vector<std::pair<int, int>> pairs{{0, 1}, {0, 2}, {3, 6}, {12, 7}, {4, 9}};
    for (auto [a, b] : pairs) {
        // The space keeps the last word of one text from joining the first word of the next.
        // Wrapping the first text in std::string is needed because two character pointers can't be
        // added.
        const std::string text = std::string(samples()[a].text) + " " + samples()[b].text;
        const auto outcome = LanguageIdentifier::identify(text);
        EXPECT_EQ(outcome.language, std::nullopt) << samples()[a].code << "+" << samples()[b].code << " scored "
                                                  << outcome.confidence.value_or(-1);
        // Only the hint is withheld. Which of the two languages comes out on top isn't fixed here.
        EXPECT_TRUE(outcome.topCode) << "the recogniser's answer is still reported";
    }
}

TEST(LanguageIdentifier, AbstainsOnShortTextWithoutAskingTheRecogniser)
{
    const std::string english = samples()[0].text;
    // substr counts bytes, which equals characters here because the English sample is plain ASCII.
    const auto outcome = LanguageIdentifier::identify(english.substr(0, 199));
    // Three empty optionals and the count: at 199 characters there is no recogniser answer at all,
    // unlike mixed text, where topCode is filled.
    EXPECT_EQ(outcome, (LanguageIdentifier::Outcome{std::nullopt, std::nullopt, std::nullopt, 199}));
    // The limit is inclusive, so one more character is enough to get an answer. Only topCode is
    // checked, since this test is about length and not about how sure the result is.
    EXPECT_TRUE(LanguageIdentifier::identify(english.substr(0, 200)).topCode);
    EXPECT_EQ(LanguageIdentifier::identify("").characters, 0);
}

// Guards the unit of length. Counting bytes or code points would let accented or non-Latin text
// pass the minimum with fewer visible characters than English needs.
TEST(LanguageIdentifier, CountsUserPerceivedCharacters)
{
    struct Case {
        const char* text;
        int graphemes;
    };
    // The bytes are spelled out as escapes so that an editor can't normalise them. The first two
    // cases are the same visible letter as two code points and as one, and both must count as 1.
    // The thumbs up is eight bytes and two code points but also a single character, while the
    // Cyrillic word is six bytes and three characters.
    const std::vector<Case> cases{
        {"e\xCC\x81", 1},                                  // e + combining acute
        {"\xC3\xA9", 1},                                   // precomposed é
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},           // thumbs up with a skin tone
        {"\xD0\x9F\xD1\x80\xD0\xB8", 3},                   // Cyrillic "При"
        {"a b", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(LanguageIdentifier::graphemeCount(c.text), c.graphemes) << c.text;

    // 200 user-perceived characters written with combining marks: long enough, though 300 code points.
    std::string decomposed;
    // Each round adds an accented letter and a space: 2 characters, 3 code points and 4 bytes. A
    // hundred rounds give 200, 300 and 400, so only a count by visible characters arrives at the
    // expected 200.
    for (int i = 0; i < 100; ++i) decomposed += "e\xCC\x81 ";
    EXPECT_EQ(LanguageIdentifier::identify(decomposed).characters, 200);
}

// The recogniser knows more languages than may be given as a hint. For these it must still report
// its code and confidence, while the hint stays empty.
TEST(LanguageIdentifier, RecognisedButUnsupportedLanguagesGiveNoHint)
{
    // Serbian, Norwegian and Turkish. The first two are close to languages in the supported table,
    // such as Ukrainian in script and Danish in wording, so they also check that a neighbour isn't
    // reported in their place.
    const std::vector<Sample> unsupported{
        {"sr", "Хвала свима што сте се јутрос укључили у позив. Пре него што погледамо буџет, желео бих да прођемо кроз "
               "отворене задатке из прошле недеље и да се уверимо да сваки од њих има одговорну особу и реалан рок "
               "испоруке."},
        {"no", "Takk til alle sammen for at dere ble med på møtet i morges. Før vi ser på budsjettet, vil jeg gå "
               "gjennom de åpne oppgavene fra forrige uke og sørge for at hver av dem har en ansvarlig og en "
               "realistisk leveringsdato."},
        {"tr", "Bu sabah toplantıya katıldığınız için hepinize teşekkür ederim. Bütçeye bakmadan önce geçen haftadan "
               "kalan açık görevleri gözden geçirmek ve her birinin bir sorumlusu ve gerçekçi bir teslim tarihi "
               "olduğundan emin olmak istiyorum."},
    };
    for (const auto& sample : unsupported) {
        const auto outcome = LanguageIdentifier::identify(sample.text);
        EXPECT_EQ(outcome.topCode, std::optional<std::string>(sample.code));
        // Only its presence is checked. No minimum is asked for, as the empty hint below doesn't
        // depend on a low score.
        EXPECT_TRUE(outcome.confidence);
        EXPECT_EQ(outcome.language, std::nullopt) << sample.code;
    }
}

TEST(LanguageIdentifier, InvalidUtf8GetsNoAnswer)
{
    std::string text(samples()[0].text);
    // The byte 0xFF can't occur anywhere in valid UTF-8. It replaces one ASCII character in the
    // middle of the English sample, so the text keeps its length in bytes and one bad byte is
    // enough to withhold the answer.
    text[50] = static_cast<char>(0xFF);
    const auto outcome = LanguageIdentifier::identify(text);
    EXPECT_EQ(outcome.language, std::nullopt);
    // Unlike an unsupported language, invalid text has no recogniser answer to report either.
    EXPECT_EQ(outcome.topCode, std::nullopt);
}

} // namespace
} // namespace vellumo
