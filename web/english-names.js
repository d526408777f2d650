// The calendar's names in English: months, weekdays, tithis and every holiday
// and festival name the engine can give, with one spelling per name. Served at
// the head of "common.js"; published as globalThis.KelvoraEnglishNames. The
// engine tests check that each name of the data set and of the engine's fixed
// days has its English name here.
'use strict';

(() => {
  const MONTHS = [
    'Baishakh',
    'Jestha',
    'Asar',
    'Shrawan',
    'Bhadra',
    'Ashwin',
    'Kartik',
    'Mangsir',
    'Poush',
    'Magh',
    'Falgun',
    'Chaitra',
  ];
  const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
  const WEEKDAYS_SHORT = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

  // Keys in the one spelling `normalized` gives.
  const NAMES = {
    // Tithis.
    प्रतिपदा: 'Pratipada',
    द्वितीया: 'Dwitiya',
    तृतीया: 'Tritiya',
    चतुर्थी: 'Chaturthi',
    पञ्चमी: 'Panchami',
    षष्ठी: 'Shashthi',
    सप्तमी: 'Saptami',
    अष्टमी: 'Ashtami',
    नवमी: 'Navami',
    दशमी: 'Dashami',
    एकादशी: 'Ekadashi',
    द्वादशी: 'Dwadashi',
    त्रयोदशी: 'Trayodashi',
    चतुर्दशी: 'Chaturdashi',
    पूर्णिमा: 'Purnima (full moon)',
    औंसी: 'Aunsi (new moon)',
    // Holidays and festivals.
    'शनिबार (साप्ताहिक बिदा)': 'Saturday (weekly holiday)',
    'सार्वजनिक बिदा': 'Public holiday',
    'साप्ताहिक बिदा (आइतबार)': 'Weekly holiday (Sunday)',
    'तिहार बिदा': 'Tihar holiday',
    'निर्वाचन बिदा': 'Election holiday',
    'संविधान जारी': 'Constitution promulgated',
    'राजा वीरेन्द्र शाहको जन्मोत्सव': "King Birendra Shah's birthday",
    'राजा ज्ञानेन्द्र शाहको जन्मोत्सव': "King Gyanendra Shah's birthday",
    'भोटो जात्रा (काठमाडौं उपत्यका मात्र)': 'Bhoto Jatra (Kathmandu Valley only)',
    'नयाँ वर्ष (नववर्षारम्भ)': 'New Year',
    'लोकतन्त्र दिवस': 'Loktantra Day',
    'गणतन्त्र दिवस': 'Republic Day',
    'संविधान दिवस': 'Constitution Day',
    'संविधान दिवस (राष्ट्रिय दिवस)': 'Constitution Day (National Day)',
    'राष्ट्रिय एकता दिवस (पृथ्वी जयन्ती)': 'National Unity Day (Prithvi Jayanti)',
    'माघे संक्रान्ति (माघी पर्व)': 'Maghe Sankranti (Maghi)',
    'शहीद दिवस': "Martyrs' Day",
    'राष्ट्रिय प्रजातन्त्र दिवस': 'Democracy Day',
    'अन्तर्राष्ट्रिय श्रमिक दिवस': "International Workers' Day",
    'अन्तर्राष्ट्रिय महिला दिवस': "International Women's Day",
    रामनवमी: 'Ram Navami',
    'बिस्केट जात्रा (भक्तपुर)': 'Bisket Jatra (Bhaktapur)',
    'चैते दशैं': 'Chaite Dashain',
    'मातातीर्थ औंसी (आमाको मुख हेर्ने दिन)': "Matatirtha Aunsi (Mother's Day)",
    'बुद्ध जयन्ती': 'Buddha Jayanti',
    'घण्टाकर्ण चतुर्दशी (गठेमंगल)': 'Ghantakarna Chaturdashi (Gathemangal)',
    'नाग पञ्चमी': 'Nag Panchami',
    'जनै पूर्णिमा (रक्षाबन्धन)': 'Janai Purnima (Raksha Bandhan)',
    'गाईजात्रा (काठमाडौं उपत्यका मात्र)': 'Gai Jatra (Kathmandu Valley only)',
    'श्रीकृष्ण जन्माष्टमी': 'Shree Krishna Janmashtami',
    'कुशे औंसी (बुबाको मुख हेर्ने दिन)': "Kushe Aunsi (Father's Day)",
    'हरितालिका (तीज) व्रत (महिला मात्र)': 'Haritalika Teej (women only)',
    'ऋषि पञ्चमी (महिला मात्र)': 'Rishi Panchami (women only)',
    'इन्द्रजात्रा (काठमाडौं उपत्यका मात्र)': 'Indra Jatra (Kathmandu Valley only)',
    घटस्थापना: 'Ghatasthapana',
    'रमजान इद (इद-उल-फित्र)': 'Ramjan Id (Eid al-Fitr)',
    फूलपाती: 'Fulpati',
    'महाष्टमी व्रत': 'Maha Ashtami',
    महानवमी: 'Maha Navami',
    'विजया दशमी (दशैंको टिका)': 'Vijaya Dashami (Dashain Tika)',
    'दशैं बिदा': 'Dashain holiday',
    'फाल्गुनानन्द जयन्ती (किराँत धर्मावलम्बी मात्र)': 'Falgunanda Jayanti (Kirat followers only)',
    'काग तिहार': 'Kag Tihar',
    'कुकुर तिहार': 'Kukur Tihar',
    'दीपावली (लक्ष्मी पूजा)': 'Deepawali (Laxmi Puja)',
    'गोवर्द्धन पूजा': 'Govardhan Puja',
    'म्हः पूजा': 'Mha Puja',
    'भाइटीका (किजा पूजा)': 'Bhai Tika (Kija Puja)',
    छठपर्व: 'Chhath Parva',
    'बकर इद (इद-उल-अजहा)': 'Bakar Id (Eid al-Adha)',
    'योमरी पुन्ही': 'Yomari Punhi',
    'क्रिसमस (इसाई धर्म मात्र)': 'Christmas (Christians only)',
    'तमु (गुरुङ) ल्होसार': 'Tamu (Gurung) Lhosar',
    'सोनाम (तामाङ) ल्होसार': 'Sonam (Tamang) Lhosar',
    'श्री पञ्चमी (सरस्वती पूजा)': 'Shree Panchami (Saraswati Puja)',
    महाशिवरात्री: 'Maha Shivaratri',
    'ग्याल्पो ल्होसार': 'Gyalpo Lhosar',
    'फागु पूर्णिमा (होली) पहाडमा': 'Fagu Purnima (Holi) in the hills',
    'फागु पूर्णिमा (होली) तराईमा': 'Fagu Purnima (Holi) in the Terai',
    'घोडेजात्रा (काठमाडौं उपत्यका मात्र)': 'Ghode Jatra (Kathmandu Valley only)',
  };

  // Names that carry a number: the year of Nepal Sambat that begins.
  const PATTERNS = [
    { match: /^नेपाल सम्वत् ([०-९]+) शुरु$/, english: (year) => `Nepal Sambat ${latin(year)} begins` },
  ];

  function latin(text) {
    return text.replace(/[०-९]/g, (digit) => String(digit.charCodeAt(0) - 0x0966));
  }

  // One spelling for each name: the anusvara for "ङ्ग" (मङ्गल and मंगल),
  // "दशैं" with its chandrabindu, no blanks doubled or inside brackets.
  function normalized(name) {
    return String(name)
      .normalize('NFC')
      .replace(/ङ्ग/g, 'ंग')
      .replace(/दशै(?!ं)/g, 'दशैं')
      .replace(/\s+/g, ' ')
      .replace(/\(\s+/g, '(')
      .replace(/\s+\)/g, ')')
      .trim();
  }

  // The English name, or null when the table has none.
  function english(name) {
    const key = normalized(name);
    if (Object.prototype.hasOwnProperty.call(NAMES, key)) return NAMES[key];
    for (const pattern of PATTERNS) {
      const found = pattern.match.exec(key);
      if (found) return pattern.english(...found.slice(1));
    }
    return null;
  }

  // The English name, or the name itself (in its one spelling) when none is known.
  function translate(name) {
    return english(name) || normalized(name);
  }

  globalThis.KelvoraEnglishNames = Object.freeze({
    MONTHS: Object.freeze(MONTHS),
    WEEKDAYS: Object.freeze(WEEKDAYS),
    WEEKDAYS_SHORT: Object.freeze(WEEKDAYS_SHORT),
    english,
    translate,
    normalized,
  });
})();
