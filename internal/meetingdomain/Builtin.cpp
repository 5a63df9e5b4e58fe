/*
 * Holds the fixed table of meeting domains and turns a key into the domain that recognition and
 * translation work with. A key is trimmed and then either selects the operator's own scene or is
 * looked up in the table, where an unknown key falls back to the first row. The table is built
 * once and shared by reference, while the lookups hand out copies that a caller may change. A
 * custom scene is turned into the same Domain type on request, so later code need not tell the two
 * kinds apart.
 */
#include "internal/meetingdomain/Builtin.h"

#include "internal/core/Strings.h"

namespace meetingdomain {

namespace {

// No line break at the end: the description follows on the same line, and the instruction text
// below opens with its own line break.
constexpr std::string_view customHintHeading = "【当前会议场景（用户自定义）】";

// What the model is told about a scene the operator described in their own
// words, after the description.
constexpr std::string_view customHintInstructions = R"(
除以上通用规则外，请始终按本场景所属的专业领域理解讲者的话：
- 多义词和缩写取符合本场景的含义；
- 专业术语采用该领域国际通行的标准译法（以教科书和学术论文的用法为准），不要逐字直译；
- 人名、机构名、产品名和术语在同一场会议中前后译法保持一致。)";

// Lookups depend on the order and the keys here. The general row must stay first, as it is the
// fallback, and it carries neither hint nor terms. Keys must be unique because the first match
// wins, and "custom" must not be used because Resolve takes that key before it reads the table.
// The rows leave RecognitionContext and TermGroups empty; those two are filled for custom scenes.
// Hint and recognition terms are separate lists: in finance "上市" is a recognition term without a
// line in the hint, so a new term may have to be added in both places.
std::vector<Domain> makeBuiltinDomains()
{
    return {
    Domain { .Key = "general", .Label = "通用" },
    Domain {
        .Key = "academic",
        .Label = "学术教育",
        .TranslationHint = R"(【当前会议领域：学术教育】除通用翻译规则外，下列术语必须按表中译法翻译：
- 论文 → paper / article（期刊或会议论文）；学位论文 → thesis（硕士）/ dissertation（博士）；同行评审 → peer review；影响因子 → impact factor (IF)；核心期刊 → core journal；预印本 → preprint
- 假设检验 → hypothesis testing；显著性水平 → significance level；p值 → p-value；样本量 → sample size；文献综述 → literature review；田野调查 → fieldwork；实证研究 → empirical research
- 基金项目 → funded project；博士后 → postdoctoral researcher (postdoc)；跨学科 → interdisciplinary；学术不端 → academic misconduct
- 以下缩写保持英文原样，不翻译、不展开、不音译：SCI、SSCI、EI、CSSCI（IF 也可保留英文）
易混淆词消歧：
- Doctor / Dr. 在本领域是学术头衔，译为“博士”，不要译成“医生”)",
        .RecognitionTerms = {
            "论文", "期刊", "同行评审", "引用率", "影响因子", "课题", "基金项目", "博士后",
            "导师", "研究生", "实证研究", "文献综述", "假设检验", "样本量", "显著性水平", "定性研究",
            "定量研究", "SCI", "SSCI", "EI", "核心期刊", "学术不端", "田野调查", "跨学科",
            "预印本",
        },
    },
    Domain {
        .Key = "medical",
        .Label = "医学",
        .TranslationHint = R"(【当前会议领域：医学】除通用翻译规则外，下列术语必须按表中译法翻译：
- 临床试验 → clinical trial；双盲 → double-blind；对照组 → control group；安慰剂 → placebo；靶点 → target
- 适应症 → indication；禁忌症 → contraindication（两者含义相反，不可混淆）；单克隆抗体 → monoclonal antibody (mAb)；免疫治疗 → immunotherapy
- 生物标志物 → biomarker；细胞系 → cell line；基因组 → genome；蛋白质组 → proteome；循证医学 → evidence-based medicine；转化医学 → translational medicine
- 药代动力学 → pharmacokinetics (PK)；不良反应 → adverse reaction
- 以下缩写保持英文原样，不翻译、不展开、不音译：CRISPR、PCR、FDA、NMPA、mRNA
易混淆词消歧（须结合上下文判断）：
- Doctor / Dr. 按上下文区分：指职业时译为“医生”，指学位头衔时译为“博士”；本领域默认指医生，与其他领域相反
- Positive / Negative 指检测结果时译为“阳性”/“阴性”，不要译成“积极”/“消极”
- Case 指“病例”，不要译成“案例”或“箱子”)",
        .RecognitionTerms = {
            "临床试验", "双盲", "对照组", "安慰剂", "病理", "基因组", "蛋白质组", "靶点",
            "药代动力学", "不良反应", "适应症", "禁忌症", "CRISPR", "PCR", "mRNA", "单克隆抗体",
            "免疫治疗", "化疗", "放疗", "FDA", "NMPA", "生物标志物", "细胞系", "转化医学",
            "循证医学", "阳性", "阴性", "病例",
        },
    },
    Domain {
        .Key = "finance",
        .Label = "金融投资",
        .TranslationHint = R"(【当前会议领域：金融投资】除通用翻译规则外，下列术语必须按表中译法翻译：
- 估值 → valuation；融资轮次 → funding round；A轮 → Series A；B轮 → Series B；天使轮 → angel round；尽职调查 → due diligence
- 风险投资 → venture capital (VC)；私募股权 → private equity (PE)；市盈率 → price-to-earnings ratio (P/E)；市净率 → price-to-book ratio (P/B)
- 对冲基金 → hedge fund；做市商 → market maker；流动性 → liquidity；杠杆率 → leverage ratio；衍生品 → derivative；套利 → arbitrage；波动率 → volatility；现金流 → cash flow；资产负债表 → balance sheet
- 以下缩写保持英文原样，不翻译、不展开、不音译：IPO、EBITDA、ROE、ROI
易混淆词消歧：
- Long / Short 指交易方向时译为“做多”/“做空”，不要译成“长”/“短”
- Position 指“仓位”，不要译成“位置”或“职位”
- Bank 指金融机构“银行”，不要译成“河岸”
- Doctor / Dr. 译为学术头衔“博士”，不要译成“医生”)",
        .RecognitionTerms = {
            "估值", "融资轮次", "A轮", "B轮", "天使轮", "尽职调查", "风险投资", "私募股权",
            "上市", "IPO", "并购", "市盈率", "市净率", "现金流", "杠杆率", "对冲基金",
            "衍生品", "做市商", "流动性", "资产负债表", "净资产收益率", "ROE", "EBITDA", "套利",
            "波动率", "做多", "做空", "仓位",
        },
    },
    Domain {
        .Key = "ai_blockchain",
        .Label = "AI区块链",
        .TranslationHint = R"(【当前会议领域：AI区块链】本领域涵盖两类内容：人工智能技术，以及区块链与加密货币。除通用翻译规则外，下列术语必须按表中译法翻译：
- 产品名、协议名和框架名一律保留英文原名，不要意译或音译
- 幻觉 → hallucination；智能体 → agent；向量数据库 → vector database；端侧部署 → on-device deployment；提示词工程 → prompt engineering；检索增强生成 → retrieval-augmented generation (RAG)
- 智能合约 → smart contract；跨链 → cross-chain；质押 → staking；空投 → airdrop；燃气费 → gas fee；助记词 → seed phrase；流动性池 → liquidity pool；稳定币 → stablecoin
- 以下缩写保持英文原样，不翻译、不展开、不音译：GPT、LLM、RAG、MoE、CoT、RLHF、MCP、BTC、ETH、DeFi、NFT、DAO、L2、KYC
易混淆词消歧（须结合上下文判断）：
- Token 在大模型语境中保留英文 token，不要译成“令牌”；在加密资产语境中译为“代币”或“通证”
- Mining 指加密货币“挖矿”，不要译成“采矿”
- Chain 指区块链的“链”，不要译成“锁链”
- Table 在数据语境中指“数据表”，不要译成“桌子”
- Burn 指代币“销毁”，不要译成“燃烧”
- Fork 指区块链“分叉”，不要译成“叉子”
- Doctor / Dr. 译为学术头衔“博士”，不要译成“医生”)",
        .RecognitionTerms = {
            "大模型", "智能体", "多模态", "向量数据库", "检索增强生成", "思维链", "强化学习", "蒸馏",
            "幻觉", "端侧部署", "算力", "显存", "推理加速", "开源模型", "闭源模型", "模型上下文协议",
            "智能体工作流", "提示词工程", "微调", "长上下文", "数据挖掘", "区块链", "比特币", "以太坊",
            "智能合约", "去中心化金融", "非同质化代币", "公链", "联盟链", "侧链", "跨链", "挖矿",
            "质押", "空投", "白皮书", "钱包地址", "私钥", "助记词", "做市商", "流动性池",
            "稳定币", "去中心化自治组织", "二层网络", "燃气费", "交易所", "代币", "销毁", "分叉",
        },
    },
    Domain {
        .Key = "corporate",
        .Label = "企业活动",
        .TranslationHint = R"(【当前会议领域：企业活动】除通用翻译规则外，下列术语必须按表中译法翻译：
- 降本增效 → cost reduction and efficiency improvement；数字化转型 → digital transformation；股权激励 → equity incentive；战略规划 → strategic planning
- 董事会 → board of directors；股东大会 → shareholders' meeting；财报 → financial report；年度优秀员工 → employee of the year
- 团队建设 → team building；颁奖典礼 → awards ceremony；客户满意度 → customer satisfaction；市场份额 → market share；供应链 → supply chain
- 以下缩写保持英文原样，不翻译、不展开、不音译：KPI、OKR、ESG
易混淆词消歧：
- Chair 指会议“主席”或“主持人”，不要译成“椅子”
- Deck 指“演示文稿”或“PPT”，不要译成“甲板”
- Doctor / Dr. 译为学术头衔“博士”，不要译成“医生”)",
        .RecognitionTerms = {
            "年度总结", "战略规划", "业绩目标", "KPI", "OKR", "组织架构", "股权激励", "品牌升级",
            "市场份额", "客户满意度", "供应链", "数字化转型", "降本增效", "团队建设", "颁奖典礼", "年度优秀员工",
            "企业文化", "董事会", "股东大会", "财报", "ESG",
        },
    },
    Domain {
        .Key = "government",
        .Label = "政府交流",
        .TranslationHint = R"(【当前会议领域：政府交流】除通用翻译规则外，下列术语必须按表中译法翻译：
- 一带一路 → Belt and Road Initiative (BRI)；合作备忘录 → memorandum of understanding (MOU)；联合声明 → joint statement；自由贸易区 → free trade zone (FTZ) / free trade area (FTA)；关税 → tariff
- 可持续发展目标 → Sustainable Development Goals (SDGs)；人道主义援助 → humanitarian assistance；代表团 → delegation；领事馆 → consulate；大使馆 → embassy；主权 → sovereignty
- 双边合作 → bilateral cooperation；多边合作 → multilateral cooperation
- 以下缩写保持英文原样，不翻译、不展开、不音译：BRI、MOU、FTZ、FTA、SDGs
易混淆词消歧：
- Party 指“政党”或条约的“缔约方”，不要译成“聚会”
- State 指“国家”；仅在指联邦制国家的下级行政区时译为“州”
- Doctor / Dr. 译为学术头衔“博士”，不要译成“医生”)",
        .RecognitionTerms = {
            "双边合作", "多边合作", "一带一路", "自由贸易区", "合作备忘录", "联合声明", "峰会", "代表团",
            "外交部", "领事馆", "主权", "关税", "国际组织", "联合国", "可持续发展目标", "气候变化",
            "人道主义援助", "双边关系", "外交豁免", "领土完整",
        },
    },
    };
}

} // namespace

const std::vector<Domain>& builtinMeetingDomains()
{
    // A function-local static is built on the first call, once even when several threads arrive
    // together. Later calls return the same object, so references to its rows stay valid while the
    // program runs.
    static const std::vector<Domain> table = makeBuiltinDomains();
    return table;
}

const std::vector<std::string>& builtinRecognitionTermLanguages()
{
    static const std::vector<std::string> languages { "中文", "粤语" };
    return languages;
}

// The parts are joined as heading, description, instructions. The groups decide whether there is a
// hint, but their terms are not written into it.
std::string customTranslationHint(std::string_view description, const std::vector<TermGroup>& groups)
{
    // Groups alone are enough for a hint: the instructions then follow the heading directly. The
    // test is for an empty string, so a description made of blanks would count as present; the
    // trimming has to happen when the scene is built.
    if (description.empty() && groups.empty())
        return {};
    std::string hint(customHintHeading);
    hint += description;
    hint += customHintInstructions;
    return hint;
}

// A linear search over trimmed keys that returns a copy of the row. " medical " gives medical and
// true, a blank key gives general and true, and "Medical" gives general and false. "custom" has no
// row and so counts as not found here.
std::pair<Domain, bool> ByKey(std::string_view key)
{
    std::string_view k = core::trimSpace(key);
    if (k.empty())
        k = "general";
    const auto& table = builtinMeetingDomains();
    for (const auto& d : table) {
        if (d.Key == k)
            return { d, true };
    }
    // Needs a non-empty table whose first row is general. The false flag is what tells this result
    // from a real request for general.
    return { table.front(), false };
}

// The custom key is tested before the table, since ByKey would answer it with general. For other
// keys the custom argument is ignored, and an unknown key silently becomes general because the
// found flag is dropped; use IsKnownKey first where that matters.
Domain Resolve(std::string_view key, const CustomScene& custom)
{
    if (core::trimSpace(key) == "custom")
        return custom.Domain();
    return ByKey(key).first;
}

bool IsKnownKey(std::string_view key)
{
    // "custom" needs its own test because it has no row in the table.
    return core::trimSpace(key) == "custom" || ByKey(key).second;
}

// Builds a new Domain from the scene at each call, so later changes to the scene do not reach a
// Domain already handed out. RecognitionTerms stays empty: the scene's terms travel in TermGroups,
// where they keep their language.
Domain CustomScene::Domain() const
{
    // Inside the class the plain name Domain means this method, so the struct needs its qualified
    // name.
    meetingdomain::Domain d;
    d.Key = "custom";
    d.Label = "自定义";
    d.TranslationHint = customTranslationHint(Description, Groups);
    // The description is used twice: inside the translation hint above and unchanged as context
    // for recognition.
    d.RecognitionContext = Description;
    d.TermGroups = Groups;
    return d;
}

} // namespace meetingdomain
