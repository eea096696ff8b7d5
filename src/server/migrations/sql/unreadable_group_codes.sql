-- Group codes of the generated form whose number does not fit an INTEGER: the
-- group code step leaves them out of its numbering offset. The number is only
-- cast behind the CASE guard, so no stored code can make this query fail.
SELECT 'customer_groups' AS table_name, code FROM customer_groups
WHERE CASE WHEN code !~ '^NKH[0-9]+$' THEN FALSE
           WHEN LENGTH(LTRIM(SUBSTRING(code FROM 4), '0')) > 10 THEN TRUE
           ELSE SUBSTRING(code FROM 4)::BIGINT > 2147483647 END
UNION ALL
SELECT 'supplier_groups', code FROM supplier_groups
WHERE CASE WHEN code !~ '^NNCC[0-9]+$' THEN FALSE
           WHEN LENGTH(LTRIM(SUBSTRING(code FROM 5), '0')) > 10 THEN TRUE
           ELSE SUBSTRING(code FROM 5)::BIGINT > 2147483647 END
UNION ALL
SELECT 'product_groups', code FROM product_groups
WHERE CASE WHEN code !~ '^NSP[0-9]+$' THEN FALSE
           WHEN LENGTH(LTRIM(SUBSTRING(code FROM 4), '0')) > 10 THEN TRUE
           ELSE SUBSTRING(code FROM 4)::BIGINT > 2147483647 END
ORDER BY 1, 2
