/*
 * Supplies the manual's text as ManualPanel blocks, built from constant UTF-8 tables and literals.
 * Small helpers each make one kind of block, and the chapter functions string these together in
 * reading order. The list of guided steps is the exception: it is generated from
 * AutoFlow::steps(), so its titles follow the step table. buttonHelpFor() and exampleFor() look up
 * a screen's texts by its id and return an empty result when there is none. panelInfoToBlocks()
 * instead parses a description line by line, gathering steps or paragraph text until something
 * ends the block.
 */
#include "guide/ManualContent.h"

#include "guide/AutoFlowSteps.h"

namespace
{
    using Block = ManualPanel::Block;

    // The Korean literals must pass through here: juce::String's plain const char* constructor is
    // meant for ASCII and would not decode them as UTF-8.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    Block textBlock (ManualPanel::BlockKind kind, const char* text)
    {
        // Only the kind and the text are set; the block's other fields keep their defaults.
        Block b;
        b.kind = kind;
        b.text = utf8 (text);
        return b;
    }

    Block heading (const char* text)    { return textBlock (ManualPanel::heading, text); }
    Block subheading (const char* text) { return textBlock (ManualPanel::subheading, text); }
    Block paragraph (const char* text)  { return textBlock (ManualPanel::paragraph, text); }
    Block note (const char* text)       { return textBlock (ManualPanel::note, text); }
    Block example (const char* text)    { return textBlock (ManualPanel::example, text); }

    // A list block carries its entries in items and leaves text alone. The entries are written
    // without numbers, so inserting one in the middle needs no renumbering in the literals.
    Block steps (std::initializer_list<const char*> items)
    {
        Block b;
        b.kind = ManualPanel::steps;
        for (auto* item : items)
            b.items.add (utf8 (item));
        return b;
    }

    // Figures are chosen by index alone. The chapters below use 0 to 6 in reading order, so moving
    // a chapter does not change its figure, but renumbering the figures means editing each call.
    Block figure (int index)
    {
        Block b;
        b.kind = ManualPanel::figure;
        b.figure = index;
        return b;
    }

    // Plain pointers to literals keep the tables constant data; juce::String objects are made only
    // when toCalloutList() converts a table for a caller.
    struct CalloutText
    {
        const char* button;
        const char* description;
    };

    // A static array of UTF-8 pairs as the callout list.
    template <size_t n>
    ManualCallouts toCalloutList (const CalloutText (&pairs)[n])
    {
        // The array is taken by reference so that its length n is deduced, which lets a table grow
        // without a separate count. The order of the pairs is kept, since it decides the callout
        // numbers.
        ManualCallouts list;
        for (auto& p : pairs)
            list.emplace_back (utf8 (p.button), utf8 (p.description));
        return list;
    }

    // The callouts are taken by value and moved into the block, so a temporary from
    // toCalloutList() is passed on without copying its strings.
    Block panelShot (const char* panelId, ManualCallouts callouts)
    {
        Block b;
        b.kind = ManualPanel::panelShot;
        b.panelId = panelId;
        b.callouts = std::move (callouts);
        return b;
    }

    // The nineteen guided steps, one numbered line each, from the step table.
    Block guidedStepList()
    {
        // The lines are numbered in the text itself and joined into one paragraph block, not a
        // steps block, because some of them refer to other steps by number.
        juce::StringArray lines;
        const auto& table = AutoFlow::steps();
        for (size_t i = 0; i < table.size(); ++i)
        {
            // The table index starts at 0 and the printed number at 1, so the entry at index 4
            // reads "5. " and its title.
            auto line = juce::String ((int) i + 1) + ". " + utf8 (table[i].title);
            // Wrapping the id in a juce::String compares the characters; comparing the two char
            // pointers would only compare addresses. The reminder hangs on this id, so renaming
            // the step in the table drops it silently.
            if (juce::String (table[i].id) == "prep")
                line << utf8 (" (EQ 평탄, 지연 0, 게인 동일)");
            // The hint appears only when the step names a target that indexOf() finds. Index 0 is
            // a valid target, which is why the test is >= 0; a target at index 6 is printed as
            // step 7.
            if (table[i].backTarget != nullptr)
                if (const int back = AutoFlow::indexOf (table[i].backTarget); back >= 0)
                    line << utf8 (" (문제가 있으면 ") << juce::String (back + 1) << utf8 ("단계로 돌아가기)");
            lines.add (line);
        }
        Block b;
        b.kind = ManualPanel::paragraph;
        b.text = lines.joinIntoString ("\n");
        return b;
    }

    // Longer callouts for chapter 4's picture of the Reference Level screen, kept apart from
    // reflevelHelp, which buttonHelpFor() returns for the same screen. Three captions appear in
    // both tables, so a renamed button must be changed in both.
    const CalloutText referenceLevelChapterCallouts[] = {
        { "Play Reference Signal", "정해둔 출력 레벨(dBFS)로 핑크노이즈를 재생합니다. 재생 중에는 EQ/크로스오버 프리뷰가 자동으로 꺼져 순수한 기준 신호가 나갑니다." },
        { "Start Mic Monitor", "마이크 입력 레벨 미터를 켭니다. 입력 dBFS, 피크, 클리핑 여부를 실시간으로 보여줍니다." },
        { "Calibrate Mic", "기준기 음압을 입력한 뒤 이 버튼을 누르면 dBFS를 dB SPL로 바꾸는 오프셋이 계산되고, SPL/Harman·RTA·Sound Meter에 한꺼번에 적용됩니다." },
        { "Reset to Defaults", "네 가지 기준값을 초기값(-20 dBFS / 85 dB SPL / 94 dB SPL / -18 dBFS)으로 되돌립니다." },
    };

    //==============================================================================
    // Button help, by screen id.
    const CalloutText deviceHelp[] = {
        { "Enable Loopback (Level Monitor)", "재생 신호를 디지털로 되받아 레벨을 감시합니다." },
        { "Monitor Loopback", "루프백 모니터링을 시작/정지합니다." },
    };
    const CalloutText channelsHelp[] = {
        { "All ON", "차량의 모든 채널을 한 번에 켭니다." },
        { "All OFF", "전부 끈 뒤 실제 장착된 것만 골라 켤 때 씁니다." },
    };
    const CalloutText xoverHelp[] = {
        { "+ EQ Band", "선택한 채널에 PEQ 밴드를 추가합니다." },
        { "Preview", "지금 그린 필터를 실제 재생음에 적용해 귀로 확인합니다." },
        { "Reset", "이 채널의 필터 설정을 초기화합니다." },
    };
    const CalloutText reflevelHelp[] = {
        { "Play Reference Signal", "기준 레벨로 핑크노이즈를 재생합니다." },
        { "Start Mic Monitor", "마이크 입력 레벨 미터를 켭니다." },
        { "Calibrate Mic", "dBFS를 dB SPL로 바꾸는 오프셋을 계산합니다." },
    };
    const CalloutText levelmatchHelp[] = {
        { "Start Mic", "마이크 입력을 켜 채널별 레벨 측정을 시작합니다." },
        { "Clear", "저장된 측정값과 기준 채널 지정을 지웁니다." },
    };
    const CalloutText imagingHelp[] = {
        { "측정 시작", "왼쪽·오른쪽 순서대로 스윗을 보내 각각의 응답을 재고 비교합니다." },
        { "양쪽", "고른 대역의 사인파를 좌우 동시에 내서 음상이 가운데 맺히는지 귀로 확인합니다." },
    };
    const CalloutText pinknoiseHelp[] = {
        { "Start", "핑크노이즈를 재생하며 스펙트럼을 측정합니다." },
        { "Snapshot", "현재 곡선을 저장해 다음 측정과 겹쳐 봅니다." },
    };
    const CalloutText sweepHelp[] = {
        { "Calibrate Loopback", "장비 자체의 왕복 지연을 먼저 빼내 절대 지연을 정확히 만듭니다." },
        { "All ON", "모든 측정 채널을 그래프에 표시합니다." },
    };
    const CalloutText scopeHelp[] = {
        { "Math", "두 채널의 합/차 파형을 봅니다." },
        { "Cursor", "커서로 시간·전압 차이를 읽습니다." },
        { "Persist", "잔상을 남겨 파형의 흔들림을 봅니다." },
    };
    // A button whose caption changes while it is in use is listed under its initial caption, and
    // the description mentions the other one. Here that is 'Start' and 'Stop'; the "rta" and
    // "liveeq" tables do the same for 'Calibrate' and 'EQ: OFF'.
    const CalloutText soundmeterHelp[] = {
        { "Start", "소음계 측정을 시작합니다. 측정하는 동안에는 'Stop'으로 바뀌어, 누르면 측정을 멈춥니다." },
        { "calibrate...", "현재 음압을 94 dB로 놓고 오프셋을 잡습니다." },
        { "STORE", "현재 측정을 저장해 비교합니다." },
    };
    const CalloutText rtaHelp[] = {
        { "Play", "핑크노이즈를 재생하며 실시간 스펙트럼을 봅니다." },
        { "Peak Hold", "각 대역의 최대값을 남깁니다." },
        { "Average", "여러 프레임을 평균해 곡선을 안정시킵니다." },
        { "Calibrate", "이 화면의 표시를 dB SPL로 바꿉니다. 보정한 뒤에는 'Clear Cal'로 바뀌어, 누르면 보정을 지웁니다." },
    };
    const CalloutText waterfallHelp[] = {
        { "Refresh", "Time Alignment에서 측정한 데이터를 다시 불러옵니다." },
    };
    const CalloutText targetHelp[] = {
        { "Apply Curve", "선택한 목표 곡선을 RTA·Live EQ·EQ Recommend에 적용합니다." },
    };
    const CalloutText splHelp[] = {
        { "Start", "핑크노이즈를 재생하며 음압과 Harman 점수를 측정합니다." },
        { "Calibrate", "현재 음압을 기준 SPL로 놓고 보정합니다." },
        { "Transfer Fn", "단일 마이크 FFT 대신 전달함수(H1) 곡선으로 전환합니다." },
    };
    const CalloutText liveeqHelp[] = {
        { "Play", "소스를 재생합니다." },
        { "EQ: OFF", "눌러서 켜야 보정이 실제 소리에 적용됩니다. 켜진 동안에는 'EQ: ON'으로 바뀝니다." },
        { "Auto EQ", "목표 곡선에 맞춰 31밴드를 자동 계산합니다." },
        { "Xover", "크로스오버 필터 곡선을 겹쳐 봅니다." },
    };
    const CalloutText acousticsHelp[] = {
        { "Start", "실내 음향 파라미터 측정을 시작합니다." },
    };
    const CalloutText thdHelp[] = {
        { "Start", "왜율(THD/IMD) 측정을 시작합니다." },
    };
    const CalloutText impedanceHelp[] = {
        { "Measure", "스피커 임피던스 측정을 시작합니다." },
    };
    const CalloutText delayCalcHelp[] = {
        { "Calculate", "입력한 거리로 채널별 지연값을 계산합니다." },
        { "Copy", "계산 결과를 클립보드로 복사합니다." },
    };
    const CalloutText eqRecommendHelp[] = {
        { "Auto Calc EQ", "측정 결과와 목표 곡선을 비교해 보정안을 만듭니다." },
        { "Apply", "만들어진 보정안을 Live EQ에 넣습니다." },
    };
    const CalloutText distortionHelp[] = {
        { "Start Sweep", "스윕 한 번으로 전 대역 왜율(THD·Rub&Buzz)을 측정합니다." },
    };
    const CalloutText xoveralignHelp[] = {
        { "Auto Align", "지연과 극성을 모두 시도해 합이 최대가 되는 조합을 찾습니다." },
        { "채널 새로고침", "Time Alignment에서 측정한 채널 목록을 다시 읽어옵니다." },
    };
    const CalloutText sessionHelp[] = {
        { "리포트 미리보기", "저장될 문서를 페이지 단위로 먼저 보고, 그 창에서 바로 PDF/HTML로 저장합니다." },
        { "PDF로 저장...", "A4 세로 규격 PDF를 바로 만듭니다. 미리보기 화면이 그대로 들어갑니다." },
        { "세션 저장...", "측정 전체를 .tolm 파일 하나로 저장합니다." },
        { "세션 불러오기...", "저장해 둔 측정을 그대로 복원합니다." },
        { "HTML 리포트 만들기...", "같은 내용을 html 파일 하나로 만듭니다." },
    };

    // Pairs a screen id with its example text. Unlike the callout tables, one array serves all
    // screens, since each has at most one example.
    struct ExampleText
    {
        const char* panelId;
        const char* text;
    };

    // exampleFor() searches by id, so the order here is free, but an id must stay unique because
    // the first match wins. Figures within a text depend on each other: in "sweep", 6.25 - 4.21 =
    // 2.04 ms, so changing one delay means recalculating the difference in both sentences.
    const ExampleText examples[] = {
        { "device", "권장 예시) 드라이버 JACK, 샘플레이트 48 kHz, 버퍼 512 샘플.\nJACK이 없으면 ALSA를 직접 쓰되(PipeWire라면 그 JACK 또는 ALSA 장치), 버퍼를 512~1024로 키워 끊김을 막습니다." },
        { "xover", "2웨이 예시) 트위터 HPF 2.5 kHz LR24 / 미드 LPF 2.5 kHz LR24 -- 두 채널의 슬로프와 타입을 같게 맞추는 것이 핵심입니다." },
        { "levelmatch", "예시) 기준을 미드 L로 잡았을 때 트위터 L이 +3.2 dB로 나오면, 차량 DSP에서 트위터 L 게인을 3.2 dB 내려 맞춥니다." },
        { "sweep", "예시) 좌측 도어 4.21 ms, 우측 도어 6.25 ms로 측정되면 차이는 2.04 ms입니다. 가까운 좌측에 2.04 ms 딜레이를 넣습니다." },
        { "rta", "예시) 1/12 옥타브 스무딩 + Average를 켜고 20초쯤 지켜보면, 실제 대역 균형과 순간적인 노이즈를 구분해서 볼 수 있습니다." },
        { "spl", "예시) 85 dB SPL 기준에서 Harman 점수가 62점이면, Target Curve 대비 편차가 큰 대역부터 Live EQ로 3~4 dB씩 손보며 점수 변화를 봅니다." },
        { "distortion", "예시) 250 Hz에서 THD 8%, Rub&Buzz 3%가 나왔다면 유닛 자체보다 도어 트림 떨림일 가능성이 큽니다. Pink Noise로 250 Hz 부근을 계속 재생하면서 트림을 손으로 눌러 확인하세요." },
        { "xoveralign", "예시) 미드와 트위터를 각각 측정한 뒤 Auto Align을 누르면 '트위터에 지연 0.42 ms + 극성 그대로' 같은 결과가 나옵니다. 그 값을 차량 DSP의 트위터 채널에 입력하면 됩니다." },
        { "session", "예시) 작업 전에 한 번, 작업 후에 한 번 저장해 두면 두 파일의 표를 나란히 놓고 무엇이 얼마나 좋아졌는지 고객에게 숫자로 보여줄 수 있습니다." },
        { "liveeq", "예시) 3.2 kHz가 +6 dB로 솟아 있으면 해당 밴드를 -4 dB 내리고, 나머지는 그대로 둔 채 점수와 귀로 확인합니다. 한 번에 여러 밴드를 크게 움직이지 않습니다." },
    };
}

//==============================================================================
std::vector<ManualPanel::Chapter> manualGuideChapters()
{
    std::vector<ManualPanel::Chapter> chapters;
    // Appends one chapter, so the order of the calls below is the order of the chapters. The
    // number is part of each title literal and is not derived from the position: inserting or
    // moving a chapter means renumbering the titles by hand.
    auto add = [&] (const char* title, std::vector<Block> blocks) { chapters.push_back ({ utf8 (title), std::move (blocks) }); };

    // The starting values in this example recur elsewhere: the levels in chapter 4 and its
    // callouts, the 2.5 kHz and 80 Hz crossover points in chapter 6, and 2.5 kHz again in the
    // "xover" example. Change them together, or the manual contradicts itself.
    add ("1. 시작하기", {
        heading ("시작하기 -- 처음 한 번만 읽으면 되는 장"),
        paragraph ("이 프로그램은 차량 안에서 실제로 나는 소리를 마이크로 측정해서, 지금 이 차의 소리가 어떤 상태인지 숫자와 그래프로 보여주고, 어디를 얼마나 고쳐야 하는지 알려주는 도구입니다.\n"
                   "귀로만 맞춘 튜닝은 그날의 컨디션에 따라 달라지지만, 정해진 기준으로 측정하면 어제 한 작업과 오늘 한 작업을 같은 잣대로 비교할 수 있습니다."),
        subheading ("준비물"),
        steps ({ "노트북(Linux가 설치된 것)과 이 프로그램.",
                 "오디오 인터페이스 -- PC 소리를 차량에 넣고, 마이크 소리를 PC로 받아옵니다. JACK이나 ALSA에서 바로 인식되는 제품을 권장합니다.",
                 "측정용 마이크 -- UMIK-1 같은 계측 마이크. 노래방용이나 화상회의용 마이크는 주파수 특성이 고르지 않아 측정에 쓸 수 없습니다.",
                 "인터페이스 출력 → 차량 AUX/헤드유닛 입력으로 연결할 케이블.",
                 "가능하면 음향 캘리브레이터(94 dB SPL) -- 절대 음압(dB SPL)을 정확히 보려면 필요합니다. 없어도 채널끼리 비교하거나 작업 전후를 비교하는 상대 측정은 그대로 할 수 있습니다." }),
        figure (0),
        subheading ("작업 순서"),
        paragraph ("메뉴는 아래 순서대로 쓰도록 만들어져 있습니다. 앞 단계를 건너뛰었다가 나중에 바꾸면, 그 뒤에 맞춰 둔 값이 모두 틀어져 다시 해야 합니다."),
        figure (1),
        example ("처음 세팅 예시\n"
                 "· Device: JACK, 48 kHz, 버퍼 512 샘플\n"
                 "· Reference Level: 출력 기준 -20 dBFS, 목표 85 dB SPL, 입력 목표 -18 dBFS\n"
                 "· Channels: 실제 장착된 유닛만 (트위터 L/R, 미드 L/R, 서브)\n"
                 "· Crossover: 트위터 HPF 2.5 kHz LR24, 미드 LPF 2.5 kHz LR24, 서브 LPF 80 Hz LR24\n"
                 "이 값들은 출발점일 뿐이며, 측정 결과를 보고 차량에 맞게 바꿔 나갑니다."),
        note ("측정 중에는 시동·에어컨·창문을 모두 끄고, 사람도 차 밖에 있어야 합니다. 사람이 한 명 타고 내리는 것만으로도 중저역이 1~2 dB 달라집니다."),
    });

    // The text quotes button captions of the guided mode, so a renamed button must be changed here
    // too. The heading above the step list states the count as a literal, while the list itself
    // comes from the table; adding a step means editing that heading. In the sample output, 2.40
    // ms at 343 m/s is 0.823 m, which is the 82.3 cm shown beside it.
    add ("2. AUTO 모드로 따라 하기", {
        heading ("순서를 앱이 안내합니다"),
        paragraph ("앱을 실행하면 AUTO 모드와 메뉴얼 모드를 고르는 창이 뜹니다. 메뉴얼 모드는 왼쪽 메뉴에서 원하는 측정을 골라 쓰는 방식이고, AUTO 모드는 세팅 단계를 처음부터 끝까지 순서대로 안내합니다. "
                   "AUTO 모드는 사이드바 맨 아래의 'Start AUTO Mode'로 언제든 다시 시작할 수 있습니다."),
        paragraph ("왜 순서가 중요한가: 이 작업의 단계들은 서로 얽혀 있습니다. 타임 얼라인먼트가 틀린 상태에서 생긴 딥을 EQ로 메우면, 얼라인먼트를 바로잡는 순간 그 EQ가 오히려 틀린 값이 됩니다. "
                   "크로스오버를 걸기 전에 전대역 신호를 틀면 트위터가 망가질 수 있습니다. AUTO 모드는 이 순서대로 단계를 안내합니다."),
        heading ("단계마다 무엇이 뜨는가"),
        paragraph ("각 단계에서 안내 창이 열려 무엇을 왜 하는지, 어떤 값으로 시작하면 되는지 알려주고, 필요하면 그림도 함께 보여줍니다. "
                   "'이 화면으로 이동'을 누르면 그 단계의 화면이 열립니다. 화면 아래 진행 막대에는 단계 번호와 마지막 판정이 초록·노랑·빨강으로 표시되고, "
                   "'전체 단계'를 누르면 모든 단계를 보고 원하는 단계로 바로 갈 수 있습니다."),
        heading ("측정이 끝나면 DSP에 넣을 값을 알려줍니다"),
        paragraph ("AUTO 모드의 핵심입니다. '확인하고 다음 ▶'을 누르면 프로그램이 측정 결과를 직접 읽고 판정해서, 그래프 대신 채널 이름과 숫자로 무엇을 얼마나 바꾸라고 알려줍니다. "
                   "판정을 확인한 뒤 안내 창의 '다음 단계로 ▶'를 누르면 다음 단계로 갑니다. 알려준 값을 DSP에 넣고 다시 재서 확인하려면 '이 단계에 머물기'를 누르세요."),
        example ("실제로 나오는 안내 예시\n"
                 "· 기준(가장 먼 유닛): 서브우퍼 중앙  —  지연 0 ms 유지\n"
                 "· 프론트 좌측 트위터 : DSP 지연 2.40 ms 입력   (거리차 82.3 cm)\n"
                 "· 프론트 좌측 미드우퍼 : 역상 → DSP에서 이 채널의 극성을 반전(Invert)하세요\n"
                 "· 프론트 우측 트위터 : DSP 게인 -2.7 dB\n"
                 "· 왼쪽이 더 큽니다 — DSP에서 왼쪽 그룹을 3.4 dB 내리세요."),
        paragraph ("필수 단계가 통과되지 않으면 저절로 다음으로 넘어가지 않습니다. 극성이 뒤집힌 채널이나 마이크 입력이 없는 장치처럼 필수 단계에서 실패가 나오면, 안내 창이 무엇을 고칠지 알려주고 "
                   "'이 화면으로 이동'으로 그 화면을 열어 고치게 합니다. 아래 진행 막대의 '◀ 이전'으로 앞 단계로 돌아가거나, '나중에 (필수 단계)'로 미뤄 두고 넘어갈 수도 있습니다. "
                   "차 안 소음이 60 dB SPL을 넘으면 빨간 판정과 원인을 보여주지만, 이 단계는 필수가 아니어서 안내 창의 첫 버튼으로 다음 단계로 넘어갑니다. 필수가 아닌 단계는 '건너뛰기'로 넘어갈 수 있습니다."),
        heading ("19단계"),
        guidedStepList(),
        note ("AUTO 모드는 측정을 대신 눌러주지는 않습니다. 어디서 무엇을 하면 되는지 알려주고 결과를 읽어줄 뿐, 채널을 고르고 Start를 누르는 일은 사람이 합니다 -- 차 안에서 실제로 무슨 소리가 나는지는 사람만 들을 수 있기 때문입니다."),
    });

    add ("3. 마이크 설치", {
        heading ("마이크를 어디에, 어떻게 두는가"),
        paragraph ("차량 실내는 좁고 반사가 많아서, 마이크를 10 cm만 옮겨도 중고역 그래프 모양이 눈에 띄게 바뀝니다. 그래서 장비의 등급보다 매번 같은 자리에 마이크를 두는 것이 더 중요합니다."),
        figure (2),
        subheading ("3점 측정"),
        paragraph ("한 자리에서 한 번만 재면 그 지점에서만 생긴 반사(딥/피크)까지 진짜 특성으로 착각하게 됩니다. 머리 위치를 기준으로 왼쪽 15 cm, 가운데, 오른쪽 15 cm에서 세 번 재고, 세 그래프에 공통으로 나타나는 부분만 보정합니다."),
        note ("한 지점에서만 깊게 파인 골(딥)은 EQ로 올려도 메워지지 않습니다. 그런 딥은 소리가 서로 상쇄되어 생긴 것이라, EQ가 아니라 스피커 위치·각도나 타임 얼라인먼트로 풀어야 합니다."),
    });

    // The picture's callouts name the same buttons as the numbered steps below it, so both need
    // the same captions. In the calibration example the offset feeds the last line: 94.0 + 19.6 =
    // 113.6, then 113.6 - 45.0 = 68.6 dB SPL. A new reading has to be carried through both sums.
    add ("4. 레벨 기준 잡기", {
        heading ("출력 기준과 마이크 입력 기준"),
        paragraph ("측정값을 다음에 또 쓰려면 '어떤 크기로 재생해서, 어떤 감도로 받았는지'가 고정되어 있어야 합니다. '1. Setup'의 Reference Level 화면에서 이 두 기준을 함께 정합니다."),
        panelShot ("reflevel", toCalloutList (referenceLevelChapterCallouts)),
        figure (3),
        subheading ("순서"),
        steps ({ "'Play Reference Signal'로 기준 신호를 재생합니다.",
                 "'Start Mic Monitor'를 켜고, 인터페이스의 입력 게인 노브로 입력 레벨을 -18 dBFS 근처에 맞춥니다.",
                 "캘리브레이터가 있으면 마이크에 끼우고 기준 음압(94 dB)을 맞춘 뒤 'Calibrate Mic'을 누릅니다.",
                 "다시 기준 신호를 재생하고, 화면에 표시되는 측정 SPL이 목표(예: 85 dB SPL)가 될 때까지 헤드유닛 볼륨을 올립니다.",
                 "그 볼륨 위치를 사진으로 찍어두거나 적어둡니다 -- 이후 모든 측정은 이 볼륨에서 한다고 가정합니다." }),
        example ("마이크 캘리브레이션 계산 예시\n"
                 "캘리브레이터를 끼운 상태에서 입력이 -19.6 dBFS로 읽히고 기준 음압이 94.0 dB SPL이면\n"
                 "오프셋 = 94.0 - (-19.6) = +113.6 dB\n"
                 "이후 -45.0 dBFS로 읽히는 소리는 -45.0 + 113.6 = 68.6 dB SPL입니다."),
        note ("인터페이스의 입력 게인 노브를 조금이라도 돌리면 위에서 구한 오프셋이 무효가 됩니다. 게인을 건드렸다면 반드시 캘리브레이션을 다시 하세요."),
    });

    // The "liveeq" and "spl" examples keep to the advice given here: a +6 dB peak is answered with
    // a 4 dB cut, and bands are moved by 3 to 4 dB, below the 6 dB at which this chapter points to
    // the installation instead of EQ.
    add ("5. 그래프 읽는 법", {
        heading ("좋은 응답과 나쁜 응답"),
        paragraph ("주파수 응답 그래프는 '어느 음높이가 얼마나 크게 들리는가'를 그린 것입니다. 왼쪽이 저음, 오른쪽이 고음이고, 곡선이 솟은 대역은 그만큼 세게 들립니다. "
                   "평평한 직선이 목표는 아닙니다 -- 차 안에서는 저역이 조금 올라가고 고역이 완만하게 내려가는 모양이 자연스럽게 들리며, 이것이 Target Curve입니다."),
        figure (4),
        subheading ("무엇부터 고칠 것인가"),
        steps ({ "폭이 넓은 산과 골부터 잡습니다. 한 옥타브 이상 넓게 솟거나 꺼진 부분이 귀에 들리는 음색 차이를 만듭니다.",
                 "좁고 깊은 골은 대체로 그대로 둡니다 -- 위치를 옮겨야 풀리는 문제지 EQ로 메워지지 않습니다.",
                 "고역이 전체적으로 처졌다면 EQ보다 먼저 트위터 각도와 크로스오버를 확인합니다.",
                 "보정은 올리기보다 내리기를 우선합니다. 올리는 보정은 앰프의 여유(헤드룸)와 유닛의 수명을 깎아 먹습니다." }),
        note ("한 번에 6 dB가 넘는 보정이 필요하다면 그건 EQ로 풀 문제가 아니라 설치(각도·위치·크로스오버·위상) 문제일 가능성이 큽니다."),
    });

    add ("6. 크로스오버 이해", {
        heading ("어느 유닛에 어느 대역을 줄 것인가"),
        paragraph ("트위터에 저음을 넣으면 유닛이 망가지고, 미드에 고음까지 다 맡기면 소리가 탁해집니다. 크로스오버는 주파수를 나눠서 각 유닛이 잘하는 대역만 재생하게 해 줍니다."),
        figure (5),
        example ("2웨이 + 서브 구성 예시\n"
                 "· 서브: LPF 80 Hz, LR 24 dB/oct\n"
                 "· 미드: HPF 80 Hz + LPF 2.5 kHz, LR 24 dB/oct\n"
                 "· 트위터: HPF 2.5 kHz, LR 24 dB/oct\n"
                 "이웃한 유닛끼리는 주파수·슬로프·필터 타입을 같게 맞춰야 합쳐진 소리가 매끄럽습니다."),
        note ("트위터의 HPF는 제조사 권장값보다 낮추지 마세요. 12 dB/oct처럼 완만한 슬로프에서는 차단 주파수 아래로도 꽤 많은 에너지가 그대로 들어갑니다."),
    });

    // The example works out to 1.35 - 0.65 = 0.70 m, and 0.70 / 343 = 0.00204 s. The nearer
    // speaker gets the delay. The "sweep" example uses the same 2.04 ms, so the two read as one
    // case.
    add ("7. 타임 얼라인먼트", {
        heading ("좌우 거리 차이를 시간으로 메우기"),
        paragraph ("국내 차량은 운전석이 왼쪽에 있으므로, 운전석에 앉으면 왼쪽 스피커가 오른쪽보다 훨씬 가깝습니다. 양쪽에서 동시에 나온 소리가 서로 다른 시간에 도착하니 무대가 왼쪽으로 쏠립니다. "
                   "가까운 쪽을 늦춰서 두 소리가 함께 도착하게 만드는 것이 타임 얼라인먼트입니다."),
        figure (6),
        subheading ("이 프로그램에서 하는 방법"),
        steps ({ "3. Time & Phase > Delay Calc에 각 스피커까지의 거리를 입력하면 지연값(ms)을 바로 계산해 줍니다.",
                 "더 정확히 하려면 3. Time & Phase > Time Alignment에서 스윕을 재생해 실제 도달 시간을 측정합니다.",
                 "절대 지연시간이 필요하면 출력을 입력에 직결하고 'Calibrate Loopback'을 먼저 실행해 장비 자체의 왕복 지연을 빼냅니다.",
                 "계산된 지연값을 차량 DSP의 각 채널 딜레이 항목에 입력합니다." }),
        example ("계산 예시\n"
                 "왼쪽 스피커 0.65 m, 오른쪽 스피커 1.35 m\n"
                 "거리 차 0.70 m / 343 m/s = 약 2.04 ms\n"
                 "가까운 왼쪽 채널에 2.04 ms를 넣으면 두 소리가 함께 도착합니다."),
    });

    return chapters;
}

juce::String manualTroubleshootingTitle()
{
    return utf8 ("문제 해결");
}

std::vector<ManualPanel::Block> manualTroubleshootingBlocks()
{
    // Each problem is a subheading followed by one block: steps when there are several things to
    // check, a paragraph when there is a single cause to explain. The closing note applies to the
    // whole chapter.
    return {
        heading ("자주 겪는 문제"),
        subheading ("소리가 전혀 나오지 않습니다"),
        steps ({ "Device에서 출력 장치가 실제로 차량에 연결된 인터페이스인지 확인합니다.",
                 "헤드유닛의 입력 소스가 AUX/외부입력으로 되어 있는지 확인합니다.",
                 "Reference Level에서 출력 기준이 -40 dBFS처럼 지나치게 낮게 설정되어 있지 않은지 봅니다.",
                 "Live EQ나 Crossover의 Preview가 켜진 채 필터가 해당 대역을 모두 잘라내고 있지 않은지 확인합니다." }),
        subheading ("소리가 '따따따' 끊깁니다"),
        paragraph ("오디오 버퍼가 모자라 생기는 끊김(언더런)입니다. Device에서 버퍼를 512나 1024로 키우면 대부분 해결됩니다. "
                   "절전 설정이나 실행 중인 백신 검사도 원인이 되므로, 전원을 고성능으로 두고 다른 프로그램을 닫은 채 측정하세요."),
        subheading ("마이크 입력이 잡히지 않습니다"),
        steps ({ "Device에서 입력 장치와 입력 채널이 마이크가 꽂힌 단자와 맞는지 확인합니다.",
                 "콘덴서 마이크라면 인터페이스의 +48V 팬텀 전원을 켭니다.",
                 "데스크톱의 소리 설정에 마이크 권한 항목이 있다면, 이 앱의 마이크 접근이 허용되어 있는지 확인합니다.",
                 "Reference Level의 'Start Mic Monitor'로 실제 입력 레벨이 움직이는지 먼저 확인합니다." }),
        subheading ("SPL 숫자가 실제와 다릅니다"),
        paragraph ("마이크 캘리브레이션이 되어 있지 않거나, 캘리브레이션 이후 인터페이스의 입력 게인을 건드린 경우입니다. Reference Level에서 캘리브레이션을 다시 하세요. "
                   "캘리브레이터가 없다면 믿을 수 있는 소음계를 마이크 옆에 두고 핑크노이즈를 재생한 뒤, 소음계가 읽는 값을 기준값으로 씁니다."),
        subheading ("측정할 때마다 그래프가 달라집니다"),
        paragraph ("마이크 위치, 헤드유닛 볼륨, 입력 게인 중 하나가 바뀌었을 가능성이 큽니다. Reference Level 화면과 3점 측정 규칙은 바로 이 세 가지를 고정하기 위한 것입니다. "
                   "창문, 동승자, 엔진 상태도 결과를 바꿉니다."),
        note ("장치(인터페이스)를 바꾸거나 샘플레이트를 바꾸면 Time Alignment의 루프백 캘리브레이션과 마이크 캘리브레이션이 모두 무효가 됩니다. 측정하기 전에 둘 다 다시 하세요."),
    };
}

// The tables have different lengths and therefore different array types, so each id gets its own
// line with its own toCalloutList() instance. A new table has no effect until it is given a line
// here.
ManualCallouts buttonHelpFor (const juce::String& panelId)
{
    if (panelId == "device")       return toCalloutList (deviceHelp);
    if (panelId == "channels")     return toCalloutList (channelsHelp);
    if (panelId == "xover")        return toCalloutList (xoverHelp);
    if (panelId == "reflevel")     return toCalloutList (reflevelHelp);
    if (panelId == "levelmatch")   return toCalloutList (levelmatchHelp);
    if (panelId == "imaging")      return toCalloutList (imagingHelp);
    if (panelId == "pinknoise")    return toCalloutList (pinknoiseHelp);
    if (panelId == "sweep")        return toCalloutList (sweepHelp);
    if (panelId == "scope")        return toCalloutList (scopeHelp);
    if (panelId == "soundmeter")   return toCalloutList (soundmeterHelp);
    if (panelId == "rta")          return toCalloutList (rtaHelp);
    if (panelId == "waterfall")    return toCalloutList (waterfallHelp);
    if (panelId == "target")       return toCalloutList (targetHelp);
    if (panelId == "spl")          return toCalloutList (splHelp);
    if (panelId == "liveeq")       return toCalloutList (liveeqHelp);
    if (panelId == "acoustics")    return toCalloutList (acousticsHelp);
    if (panelId == "thd")          return toCalloutList (thdHelp);
    if (panelId == "impedance")    return toCalloutList (impedanceHelp);
    if (panelId == "delay_calc")   return toCalloutList (delayCalcHelp);
    if (panelId == "eq_recommend") return toCalloutList (eqRecommendHelp);
    if (panelId == "distortion")   return toCalloutList (distortionHelp);
    if (panelId == "xoveralign")   return toCalloutList (xoveralignHelp);
    if (panelId == "session")      return toCalloutList (sessionHelp);
    return {};
}

juce::String exampleFor (const juce::String& panelId)
{
    // Comparing through the juce::String compares the characters, and an id must match in full and
    // in case.
    for (auto& e : examples)
        if (panelId == e.panelId)
            return utf8 (e.text);
    return {};
}

std::vector<ManualPanel::Block> panelInfoToBlocks (const juce::String& description)
{
    std::vector<Block> blocks;
    // At most one of the two pending buffers holds anything at a time: a numbered line flushes the
    // paragraph before adding a step, and a text line flushes the steps before adding text. That
    // keeps the blocks in the order of the description, whichever flush runs first.
    juce::StringArray pendingSteps;
    juce::String pendingParagraph;
    // True from a "[팁]" line until the next line that starts with a bracket. An empty line does
    // not reset it, so a tip may span several paragraphs, each becoming its own note.
    bool tip = false;

    auto flushSteps = [&]
    {
        // Without this check every empty line and header would add an empty list block.
        if (pendingSteps.isEmpty())
            return;
        Block b;
        b.kind = ManualPanel::steps;
        b.items = pendingSteps;
        blocks.push_back (std::move (b));
        pendingSteps.clear();
    };
    auto flushParagraph = [&] (ManualPanel::BlockKind kind)
    {
        // Text that is blank after trimming makes no block, so repeated empty lines leave nothing
        // behind.
        if (auto text = pendingParagraph.trim(); text.isNotEmpty())
        {
            Block b;
            b.kind = kind;
            b.text = text;
            blocks.push_back (std::move (b));
        }
        pendingParagraph.clear();
    };
    // Reads tip when it is called, so a flush has to come before tip changes if the text gathered
    // so far is to keep its own kind.
    auto paragraphKind = [&] { return tip ? ManualPanel::note : ManualPanel::paragraph; };

    // Lines end at LF, CR LF or CR.
    const auto lines = juce::StringArray::fromLines (description.replace ("\r\n", "\n").replace ("\r", "\n"));
    for (auto rawLine : lines)
    {
        // Trimming lets indented headers and numbered lines be recognised; it also means that
        // indentation is not kept in paragraphs.
        const auto line = rawLine.trim();
        if (line.isEmpty())
        {
            flushSteps();
            flushParagraph (paragraphKind());
        }
        else if (line.startsWithChar ('['))
        {
            // Both flushes must run before tip is updated below. Otherwise ordinary text directly
            // above a "[팁]" line would turn into a note, and the end of a tip into a paragraph.
            flushSteps();
            flushParagraph (paragraphKind());
            tip = line.startsWith (utf8 ("[팁]"));
            const int close = line.indexOfChar (']');
            if (! tip)
            {
                // "[준비] 마이크" has its "]" at index 3, so the header is "[준비", which becomes "준비"
                // once the bracket is removed, and "마이크" starts the next paragraph. A line without
                // "]" becomes a subheading as a whole.
                const auto header = close >= 0 ? line.substring (0, close) : line;
                Block b;
                b.kind = ManualPanel::subheading;
                b.text = header.removeCharacters ("[]");
                blocks.push_back (std::move (b));
            }
            // A plain assignment loses nothing here, because the flush above has just emptied the
            // paragraph.
            if (close >= 0)
                if (auto rest = line.substring (close + 1).trim(); rest.isNotEmpty())
                    pendingParagraph = rest;
        }
        else if (! tip && line.length() >= 3 && line[0] >= '0' && line[0] <= '9' && line[1] == ')')
        {
            // This branch is never reached inside a tip, so the paragraph kind is fixed. Numbered
            // lines within a tip go to the last branch and stay part of its text.
            flushParagraph (ManualPanel::paragraph);
            // "3) 볼륨" is stored as "볼륨", without its written number. Only a single digit counts:
            // "10) ..." has '0' where the ')' is expected and is treated as text, as is a bare
            // "1)" with nothing after it.
            pendingSteps.add (line.substring (line.indexOfChar (')') + 1).trim());
        }
        else
        {
            // Unnumbered text directly below a step ends the list instead of continuing that step;
            // a numbered line after it starts a new list.
            flushSteps();
            if (pendingParagraph.isNotEmpty())
                pendingParagraph << "\n";
            pendingParagraph << line;
        }
    }
    // The description need not end with an empty line, so whatever is still pending is emitted
    // here; without these calls the last block would be lost.
    flushSteps();
    flushParagraph (paragraphKind());
    return blocks;
}
